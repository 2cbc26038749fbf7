// Stand-in for the shell's injected script API (window.tarnwick), loaded
// into the page before its own scripts. Every invoke, listen and window call
// is recorded in one ordered log; the test answers invokes and fires events
// through window.__standin.
(() => {
  "use strict";
  const log = [];
  const open = new Map();
  const listeners = new Map();
  const resized = [];
  const violations = [];
  let nextId = 1;
  let maximized = false;
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  function windowCall(name, result) {
    return () => {
      log.push({ kind: "window", command: name });
      if (name === "toggleMaximize") {
        maximized = !maximized;
        for (const handler of resized) handler();
      }
      return Promise.resolve(typeof result === "function" ? result() : result);
    };
  }

  const currentWindow = {
    minimize: windowCall("minimize"),
    toggleMaximize: windowCall("toggleMaximize"),
    internalToggleMaximize: windowCall("internalToggleMaximize"),
    startDragging: windowCall("startDragging"),
    close: windowCall("close"),
    isMaximized: () => Promise.resolve(maximized),
    onResized: (handler) => {
      resized.push(handler);
      return Promise.resolve(() => {});
    },
  };

  window.tarnwick = Object.freeze({
    invoke(command, args) {
      const id = nextId++;
      log.push({ kind: "invoke", id, command, args: copy(args) });
      return new Promise((resolve, reject) => open.set(id, { resolve, reject }));
    },
    currentWindow: () => currentWindow,
    listen(event, handler) {
      log.push({ kind: "listen", command: event });
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
    unlisten(event, handler) {
      if (listeners.has(event)) listeners.get(event).delete(handler);
      return Promise.resolve();
    },
  });

  window.__standin = {
    log: () => copy(log),
    pending: () => copy(log.filter((entry) => entry.kind === "invoke" && open.has(entry.id))),
    settle(id, ok, value) {
      const waiter = open.get(id);
      if (!waiter) throw new Error(`call ${id} is not open`);
      open.delete(id);
      if (ok) waiter.resolve(value);
      else waiter.reject(value);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) || []) handler(copy(payload));
    },
    setMaximized(value) {
      maximized = value;
      for (const handler of resized) handler();
    },
    violations: () => violations.slice(),
  };
})();
