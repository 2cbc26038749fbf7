'use strict';
// Test page: records what happens so the tests can read it back, and calls
// `ready` once loaded unless the address asks it not to.
window.record = { events: [], blocked: [], inline: false, remote: false, ready: null };
document.addEventListener('securitypolicyviolation', (e) => {
  window.record.blocked.push(e.violatedDirective.split(' ')[0]);
});
window.addEventListener('DOMContentLoaded', () => {
  if (location.hash === '#manual') return;
  window.tarnwick.invoke('ready').then(
    (v) => { window.record.ready = { ok: true, value: v }; },
    (e) => { window.record.ready = { ok: false, error: e }; });
});
