"use strict";
// Node side of the page tests: a static server for dist/ that sends the
// page's content-security policy, one headless Chromium per test file, and
// helpers to answer the page's calls through the stand-in API.
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { chromium } = require("playwright-core");

const root = path.resolve(__dirname, "../../..");
const dist = path.join(root, "dist");
const standin = fs.readFileSync(path.join(__dirname, "standin.js"), "utf8");
const screenshots = process.env.PAGE_SCREENSHOTS || path.join(root, "build", "page-screenshots");
const POLICY = [
  "default-src 'none'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self'",
  "font-src 'self'",
  "connect-src ipc: http://ipc.localhost",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-src 'none'",
].join("; ");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
};
const WAIT = 10000;

function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
    const file = path.join(dist, name);
    if (!file.startsWith(dist + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
      "Content-Security-Policy": POLICY,
      "Cache-Control": "no-store",
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function launch() {
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args });
}

// One browser and one server for a test file.
function suite() {
  const state = { browser: null, server: null, base: "" };
  state.start = async () => {
    state.server = await serve();
    state.base = `http://127.0.0.1:${state.server.address().port}/`;
    state.browser = await launch();
  };
  state.stop = async () => {
    if (state.browser) await state.browser.close();
    if (state.server) await new Promise((resolve) => state.server.close(resolve));
  };
  // Opens the page with the stand-in in place. Options: locale, viewport,
  // stored (the stored language, or any text), clock (a fake clock that the
  // test advances).
  state.open = async (options = {}) => {
    const context = await state.browser.newContext({
      locale: options.locale || "de-DE",
      viewport: options.viewport || { width: 1110, height: 700 },
      reducedMotion: "reduce",
    });
    if (options.stored !== undefined) {
      await context.addInitScript((value) => window.localStorage.setItem("language", value), options.stored);
    }
    await context.addInitScript({ content: standin });
    const page = await context.newPage();
    if (options.clock) await page.clock.install();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    page.errors = errors;
    await page.goto(state.base);
    return page;
  };
  return state;
}

// Waits for the oldest unanswered call of `command` (and, optionally, an
// action type) and returns it.
async function call(page, command, type) {
  const handle = await page.waitForFunction(
    ([name, kind]) =>
      window.__standin.pending().find((entry) => entry.command === name && (!kind || entry.args.action.type === kind)),
    [command, type],
    { timeout: WAIT },
  );
  return handle.jsonValue();
}

async function settle(page, entry, ok, value) {
  await page.evaluate(([id, good, result]) => window.__standin.settle(id, good, result), [entry.id, ok, value]);
}

// Answers the next `command` call (optionally of one action type) with value.
async function answer(page, command, value, type) {
  const entry = await call(page, command, type);
  await settle(page, entry, true, value);
  return entry;
}

async function refuse(page, command, value, type) {
  const entry = await call(page, command, type);
  await settle(page, entry, false, value);
  return entry;
}

const emit = (page, event, payload) =>
  page.evaluate(([name, value]) => window.__standin.emit(name, value), [event, payload]);

const log = (page) => page.evaluate(() => window.__standin.log());
const pending = (page) => page.evaluate(() => window.__standin.pending());
const performs = async (page) =>
  (await log(page)).filter((entry) => entry.command === "perform").map((entry) => entry.args.action.type);

// Waits until fn(arg) is truthy in the page.
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: WAIT });
const text = (page, id) => page.evaluate((name) => document.getElementById(name).textContent, id);
const shown = (page, id) =>
  page.evaluate((name) => {
    const node = document.getElementById(name);
    return Boolean(node) && node.checkVisibility();
  }, id);
const untilText = (page, id, expected) =>
  until(page, ([name, value]) => document.getElementById(name).textContent === value, [id, expected]);
const untilShown = (page, id, visible = true) =>
  until(page, ([name, want]) => document.getElementById(name).checkVisibility() === want, [id, visible]);

const PLAYER = { playerId: "p-1", displayName: "Ana", verified: true, entitled: true };

// A view as the native side writes it, with fields replaced as given.
function view(fields = {}) {
  return {
    player: null,
    savedLogin: false,
    environment: "prod",
    channel: "alpha",
    launcherVersion: "0.0.5",
    publicTest: false,
    online: true,
    maintenance: false,
    steam: false,
    gameRunning: false,
    gameWindow: "tray",
    gameReady: false,
    directory: "/home/ana/Games/Tarnwick",
    free: 50000000000,
    installed: null,
    target: null,
    component: null,
    download: 0,
    space: 0,
    paused: false,
    automatic: false,
    exitForUpdate: false,
    message: "",
    error: null,
    ...fields,
  };
}

// Opens the page and runs its start: ready, news and initialize answered.
async function boot(suiteState, options = {}) {
  const page = await suiteState.open(options);
  await answer(page, "ready", null);
  await answer(page, "news", options.news || []);
  await answer(page, "perform", options.view || view(), "initialize");
  await untilShown(page, "welcome", false);
  await until(page, () => !document.getElementById("status").disabled);
  return page;
}

async function screenshot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(screenshots, `${name}.png`) });
}

module.exports = {
  suite, call, settle, answer, refuse, emit, log, pending, performs, until, text, shown, untilText, untilShown,
  view, boot, screenshot, PLAYER,
};
