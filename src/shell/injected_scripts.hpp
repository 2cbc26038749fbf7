#pragma once

// The two scripts the shell injects into the page before the page's own
// scripts run: the script API `window.tarnwick` (with the guard that keeps
// links inside the page) and the drag region.

#include <string_view>

namespace tarnwick::shell {

// Calls travel as JSON text through the message handler "tarnwick"; every
// reply is an envelope {"ok":true,"value":...} or {"ok":false,"error":"..."}.
inline constexpr std::string_view script_api_source = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.tarnwick;
  const post = (message) =>
    channel.postMessage(JSON.stringify(message)).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const shell = (name, args) => post({ kind: 'shell', name, args: args === undefined ? {} : args });
  const listeners = new Map();
  const stop = (id) => (listeners.delete(id) ? shell('event.unlisten', { id }).then(() => undefined) : Promise.resolve());
  const listen = (event, handler) =>
    shell('event.listen', { event: String(event) }).then((id) => {
      listeners.set(id, { event: String(event), handler });
      return () => stop(id);
    });
  const unlisten = (event, handler) => {
    const ids = [];
    for (const [id, l] of listeners) if (l.event === String(event) && l.handler === handler) ids.push(id);
    return Promise.all(ids.map(stop)).then(() => undefined);
  };
  const dispatch = (event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const l of [...listeners.values()]) {
      if (l.event !== event) continue;
      try {
        l.handler(payload);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };
  const current = Object.freeze({
    minimize: () => shell('window.minimize'),
    toggleMaximize: () => shell('window.toggle_maximize'),
    internalToggleMaximize: () => shell('window.internal_toggle_maximize'),
    startDragging: () => shell('window.start_dragging'),
    close: () => shell('window.close'),
    isMaximized: () => shell('window.is_maximized'),
    onResized: (handler) => listen('tarnwick://resized', handler),
  });
  const api = Object.freeze({
    invoke: (command, args) => post({ kind: 'command', name: String(command), args: args === undefined ? {} : args }),
    currentWindow: () => current,
    listen,
    unlisten,
    shell,
    dispatch,
  });
  Object.defineProperty(window, 'tarnwick', { value: api, writable: false, configurable: false });

  // A link never leads out of the page, which opens outside pages through
  // its commands: refused here, before the web view starts the navigation
  // (the shell's navigation check would come only after that). A jump within
  // the page stays.
  const withinPage = (link) => {
    if (link.hasAttribute('target') || link.hasAttribute('download')) return false;
    try {
      const href = link.getAttribute('href') ?? link.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      const target = new URL(href, document.baseURI);
      const here = new URL(location.href);
      target.hash = '';
      here.hash = '';
      return target.href === here.href;
    } catch {
      return false;
    }
  };
  const refuseLinks = (event) => {
    const link = event.composedPath().find(
      (node) => node instanceof Element && node.matches('a[href], a[*|href], area[href]'));
    if (link && !withinPage(link)) event.preventDefault();
  };
  window.addEventListener('click', refuseLinks, true);
  window.addEventListener('auxclick', refuseLinks, true);
})();
)JS";

// A primary-button press inside an element marked data-drag-region="deep"
// (outside its buttons, links and inputs) moves the window once the pointer
// has gone a few pixels with the button held, and a double click toggles
// maximize. The move waits for the motion because the window system takes
// the pointer when a move starts: begun on the press, it would swallow the
// second press of a double click.
inline constexpr std::string_view drag_region_source = R"JS((() => {
  'use strict';
  const interactive = 'button, a, input, select, textarea, label, [contenteditable=""], [contenteditable="true"]';
  const threshold = 4;
  let press = null;
  const inRegion = (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return false;
    const region = event.target.closest('[data-drag-region="deep"]');
    if (!region) return false;
    const control = event.target.closest(interactive);
    return !(control && region.contains(control));
  };
  document.addEventListener('mousedown', (event) => {
    press = null;
    if (!inRegion(event)) return;
    event.preventDefault();
    if (event.detail === 1) press = { x: event.screenX, y: event.screenY };
  }, true);
  document.addEventListener('mousemove', (event) => {
    if (!press) return;
    if ((event.buttons & 1) === 0) {
      press = null;
      return;
    }
    if (Math.max(Math.abs(event.screenX - press.x), Math.abs(event.screenY - press.y)) < threshold) return;
    press = null;
    window.tarnwick.currentWindow().startDragging().catch(() => {});
  }, true);
  document.addEventListener('mouseup', () => {
    press = null;
  }, true);
  document.addEventListener('dblclick', (event) => {
    if (inRegion(event)) window.tarnwick.currentWindow().internalToggleMaximize().catch(() => {});
  }, true);
})();
)JS";

} // namespace tarnwick::shell
