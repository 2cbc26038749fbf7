'use strict';
window.record.selfScript = true;
