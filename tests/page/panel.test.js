"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const panel = (page) => page.evaluate(() => {
  const text = (id) => document.getElementById(id).textContent;
  const visible = (id) => document.getElementById(id).checkVisibility();
  return {
    kicker: text("player"), heading: text("headline"), description: text("description"), button: text("action-label"),
    disabled: document.getElementById("action").disabled, resend: visible("resend"),
    info: visible("install-info") ? [text("size"), text("space"), visible("directory") ? text("directory-path") : null] : null,
  };
});

const P = h.PLAYER;
const PLAN = { target: "1.5.0", component: "game", download: 1536000000, space: 2000000000, free: 48300000000 };
const DIR = "/home/ana/Games/Tarnwick";
// The seven states in order: each row's view also meets every later condition.
const STATES = [
  [{ gameRunning: true, player: { ...P, verified: false }, maintenance: true, gameReady: true, ...PLAN },
    { heading: "Im Spiel", description: "Updates starten erst, wenn du das Spiel beendet hast.", button: "Spiel läuft", disabled: true, action: null }],
  [{ player: { ...P, verified: false, entitled: false }, maintenance: true, gameReady: true, ...PLAN },
    { heading: "E-Mail bestätigen", description: "Öffne den Bestätigungslink in deinem Postfach und prüfe hier den Zugang erneut.", button: "Erneut prüfen", action: "refresh", resend: true }],
  [{ player: { ...P, entitled: false }, maintenance: true, gameReady: true, ...PLAN },
    { heading: "Kein Spielzugang", description: "Prüfe deinen Kontostatus oder wende dich an den Support.", button: "Erneut prüfen", action: "refresh" }],
  [{ player: P, maintenance: true, gameReady: true, ...PLAN },
    { heading: "Spiel installieren", description: "Tarnwick 1.5.0", button: "Installieren", action: "install", info: ["1,54 GB", "48,3 GB", DIR] }],
  [{ player: P, maintenance: true, gameReady: true, installed: "1.4.2" },
    { heading: "Wartungsarbeiten", description: "Neue Partien sind vorübergehend gesperrt.", button: "Erneut prüfen", action: "refresh" }],
  [{ player: P, gameReady: true, installed: "1.4.2" },
    { heading: "Bereit zum Spielen", description: "Tarnwick 1.4.2 ist installiert.", button: "Spielen", action: "play" }],
  [{ player: P, installed: "1.4.2" },
    { heading: "Update prüfen", description: "Für den Spielstart wird eine aktuelle Freigabe benötigt.", button: "Erneut prüfen", action: "refresh" }],
  // The planned variants of state 4.
  [{ player: P, ...PLAN, installed: "1.4.2", free: 1999999999 },
    { heading: "Spielupdate", description: "Tarnwick 1.5.0 · 2 GB Platz benötigt", button: "Aktualisieren", action: "install", info: ["1,54 GB", "2 GB", null] }],
  [{ player: P, ...PLAN, installed: "1.4.2", paused: true },
    { heading: "Spielupdate", description: "Tarnwick 1.5.0 · Pausiert", button: "Fortsetzen", action: "install", info: ["1,54 GB", "48,3 GB", null] }],
  [{ player: P, ...PLAN, free: 0, paused: true },
    { heading: "Spiel installieren", description: "Tarnwick 1.5.0 · 2 GB Platz benötigt · Pausiert", button: "Fortsetzen", action: "install", info: ["1,54 GB", "0 B", DIR] }],
  [{ player: P, target: "0.0.6", component: "launcher", download: 4200000, space: 9000000, free: 48300000000 },
    { heading: "Launcher-Update", description: "Launcher 0.0.6", button: "Aktualisieren", action: "install", info: ["4,2 MB", "48,3 GB", null] }],
];

test("signed-in panel: the first matching state sets heading, description, button and action", async () => {
  const page = await h.boot(s, { view: h.view({ player: P }) });
  for (const [fields, want] of STATES) {
    await page.click("#status");
    await h.answer(page, "perform", h.view(fields), "refresh");
    await h.untilShown(page, "signed");
    await h.until(page, () => !document.getElementById("status").disabled);
    const got = await panel(page);
    const label = JSON.stringify(fields);
    assert.equal(got.kicker, "Hallo, Ana", label);
    assert.equal(got.heading, want.heading, label);
    assert.equal(got.description, want.description, label);
    assert.equal(got.button, want.button, label);
    assert.equal(got.disabled, Boolean(want.disabled), label);
    assert.equal(got.resend, Boolean(want.resend), label);
    assert.deepEqual(got.info, want.info || null, label);
    if (want.action) {
      await page.click("#action");
      await h.answer(page, "perform", h.view(fields), want.action);
      await h.until(page, () => !document.getElementById("status").disabled);
    }
  }
});

test("the folder row shows the path as tooltip and runs chooseFolder", async () => {
  const page = await h.boot(s, { view: h.view({ player: P, ...PLAN }) });
  assert.equal(await page.evaluate(() => document.getElementById("directory").title), DIR);
  await page.click("#directory");
  await h.call(page, "perform", "chooseFolder");
});

const settingsState = (page) => page.evaluate(() => {
  const node = (id) => document.getElementById(id);
  // Most of these sit in the closed settings dialog: read the flag, not the layout.
  const visible = (id) => !node(id).hidden;
  return {
    edition: node("edition").textContent, test: visible("test-info"), signature: visible("signature"),
    gameWindow: node("game-window").value, returnInfo: node("return-info").textContent,
    profile: visible("profile-section") ? node("profile").textContent : null, logoutAll: visible("logout-all"),
    version: node("app-version").textContent, path: node("path").textContent,
    rows: ["choose", "repair", "remove"].filter(visible),
    disabled: ["repair", "remove", "reset"].filter((id) => node(id).disabled),
  };
});

test("render fills header, footer and settings from the view", async () => {
  const cases = [
    [{}, { edition: "0.0.5 Alpha", test: false, signature: false, gameWindow: "tray", returnInfo: "Nach Spielende öffnet sich der Launcher wieder.", profile: null, logoutAll: false, version: "Launcher 0.0.5 Alpha", path: DIR, rows: ["choose"], disabled: ["repair"] }],
    [{ channel: "internal", publicTest: true, savedLogin: true, gameWindow: "open" }, { edition: "0.0.5 Entwicklung", test: true, signature: true, gameWindow: "open", returnInfo: "Du kannst den Launcher jederzeit selbst minimieren.", profile: "Gespeicherte Anmeldung", logoutAll: false, version: "Launcher 0.0.5 Entwicklung", path: DIR, rows: ["choose"], disabled: ["repair"] }],
    [{ channel: "stable", player: P, installed: "1.4.2", gameWindow: "minimize" }, { edition: "0.0.5", test: false, signature: false, gameWindow: "minimize", returnInfo: "Nach Spielende öffnet sich der Launcher wieder.", profile: "Ana", logoutAll: true, version: "Launcher 0.0.5 ", path: DIR, rows: ["repair", "remove"], disabled: [] }],
    [{ channel: "beta", player: { ...P, verified: false }, installed: "1.4.2" }, { edition: "0.0.5 Beta", test: false, signature: false, gameWindow: "tray", returnInfo: "Nach Spielende öffnet sich der Launcher wieder.", profile: "Ana · unbestätigt", logoutAll: true, version: "Launcher 0.0.5 Beta", path: DIR, rows: ["repair", "remove"], disabled: ["repair"] }],
    [{ player: P, installed: "1.4.2", gameRunning: true }, { edition: "0.0.5 Alpha", test: false, signature: false, gameWindow: "tray", returnInfo: "Nach Spielende öffnet sich der Launcher wieder.", profile: "Ana", logoutAll: true, version: "Launcher 0.0.5 Alpha", path: DIR, rows: ["repair", "remove"], disabled: ["repair", "remove", "reset"] }],
  ];
  const page = await h.boot(s);
  for (const [fields, want] of cases) {
    await page.click("#status");
    await h.answer(page, "perform", h.view(fields), "refresh");
    await h.until(page, () => !document.getElementById("status").disabled);
    assert.deepEqual(await settingsState(page), want, JSON.stringify(fields));
  }
  for (const [fields, label, state] of [
    [{ online: false }, "Nicht verbunden", "down"], [{ maintenance: true }, "Wartung", "maintenance"], [{}, "Server online", "ok"],
  ]) {
    await page.click("#status");
    await h.answer(page, "perform", h.view(fields), "refresh");
    await h.untilText(page, "status-label", label);
    assert.equal(await page.evaluate(() => document.getElementById("status").dataset.state), state);
  }
});

test("changing the game window runs setGameWindow and closes the dialog when a message came back", async () => {
  const page = await h.boot(s, { view: h.view({ player: P }) });
  await page.click("#settings");
  await page.selectOption("#game-window", "minimize");
  const call = await h.call(page, "perform", "setGameWindow");
  assert.deepEqual(call.args.action, { type: "setGameWindow", mode: "minimize" });
  assert.equal(await page.isDisabled("#game-window"), true);
  await h.settle(page, call, true, h.view({ player: P, gameWindow: "minimize" }));
  await h.until(page, () => !document.getElementById("game-window").disabled);
  assert.equal(await h.shown(page, "options"), true, "no message: the dialog stays");
  await page.selectOption("#game-window", "open");
  await h.answer(page, "perform", h.view({ player: P, gameWindow: "minimize", error: "Der Einstellungsordner ist nicht verfügbar." }), "setGameWindow");
  await h.untilShown(page, "options", false);
  assert.equal(await h.text(page, "message"), "Der Einstellungsordner ist nicht verfügbar.");
  assert.equal(await page.inputValue("#game-window"), "minimize");
});

test("setting rows with an action close the dialog and run it", async () => {
  const page = await h.boot(s, { view: h.view({ player: P }) });
  for (const [label, type] of [
    ["Konto verwalten", "account"], ["Zielordner ändern", "chooseFolder"], ["Nach Updates suchen", "refresh"],
    ["Launcher-Setup laden", "setup"], ["Hilfe und Support", "support"],
  ]) {
    await page.click("#settings");
    await page.getByRole("button", { name: label }).click();
    await h.untilShown(page, "options", false);
    await h.answer(page, "perform", h.view({ player: P }), type);
    await h.until(page, () => !document.getElementById("settings").disabled);
  }
  await page.click("#status");
  await h.answer(page, "perform", h.view({ player: P, installed: "1.4.2" }), "refresh");
  await h.until(page, () => !document.getElementById("settings").disabled);
  await page.click("#settings");
  await page.click("#repair");
  await h.call(page, "perform", "repair");
  await h.untilShown(page, "transfer");
});

test("the three confirmations: approve runs the follow-up, cancel and Escape run nothing", async () => {
  const rows = [
    ["logout-all", "Alle Geräte abmelden?", "Danach musst du dich auch hier erneut anmelden.", "Abmelden", { type: "logout", all: true }],
    ["remove", "Spiel deinstallieren?", "Die installierten Spieldateien und Downloads werden entfernt. Dein Konto, deine Einstellungen und der Launcher bleiben erhalten.", "Entfernen", { type: "uninstall" }],
    ["reset", "Einstellungen zurücksetzen?", "Das entfernt die lokalen Spieleinstellungen einschließlich gespeicherter Loadouts. Dies gilt für alle Spielversionen auf diesem Gerät.", "Zurücksetzen", { type: "resetSettings" }],
  ];
  const installed = h.view({ player: P, installed: "1.4.2", gameReady: true });
  const page = await h.boot(s, { view: installed });
  for (const [row, title, body, approve, action] of rows) {
    for (const close of ["cancel", "escape", "approve"]) {
      await page.click("#settings");
      await page.click(`#${row}`);
      await h.untilShown(page, "confirm");
      assert.equal(await h.shown(page, "options"), false, "the settings dialog closes first");
      assert.deepEqual(await page.evaluate(() => ["confirm-title", "confirm-text", "approve-label"].map((id) => document.getElementById(id).textContent)), [title, body, approve]);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Abbrechen");
      if (close === "cancel") await page.click(".cancel-confirm");
      if (close === "escape") await page.keyboard.press("Escape");
      if (close === "approve") await page.click("#approve");
      await h.untilShown(page, "confirm", false);
      if (close === "approve") {
        const call = await h.call(page, "perform", action.type);
        assert.deepEqual(call.args.action, action);
        await h.settle(page, call, true, installed);
        await h.until(page, () => !document.getElementById("settings").disabled);
      }
    }
  }
  assert.deepEqual(await h.performs(page), ["initialize", "logout", "uninstall", "resetSettings"]);
});
