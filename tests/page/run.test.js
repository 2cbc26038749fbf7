"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const LOCKED = ["submit", "status", "settings", "toggle", "action", "steam", "forgot", "retry", "privacy"];
const disabledStates = (page) =>
  page.evaluate((ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).disabled])), LOCKED);
const READY = h.view({ player: h.PLAYER, installed: "1.4.2", gameReady: true });

test("one action at a time: a second click while pending does nothing, buttons lock and unlock", async () => {
  const page = await h.boot(s, { view: READY });
  assert.equal(await h.text(page, "action-label"), "Spielen");
  await page.click("#action");
  await page.click("#action", { force: true });
  await page.click("#status", { force: true });
  const play = await h.call(page, "perform", "play");
  assert.deepEqual(play.args, { action: { type: "play" }, language: "de" });
  assert.deepEqual(Object.values(await disabledStates(page)), LOCKED.map(() => true));
  assert.equal(await page.evaluate(() => document.getElementById("panel").getAttribute("aria-busy")), "true");
  assert.deepEqual(await h.performs(page), ["initialize", "play"], "nothing else was sent while play was pending");

  await h.settle(page, play, true, h.view({ ...READY, gameRunning: true }));
  await h.untilText(page, "headline", "Im Spiel");
  const after = await disabledStates(page);
  assert.equal(after.action, true, "no action while the game runs");
  for (const id of LOCKED.filter((name) => name !== "action")) assert.equal(after[id], false, id);
  assert.equal(await page.evaluate(() => document.getElementById("panel").getAttribute("aria-busy")), "false");
});

test("automatic follow-up starts install only when free space covers the plan", async () => {
  for (const [free, expected] of [[3000, ["initialize", "install"]], [2999, ["initialize"]]]) {
    const page = await s.open();
    await h.answer(page, "ready", null);
    await h.answer(page, "news", []);
    await h.answer(page, "perform", h.view({
      player: h.PLAYER, target: "1.5.0", component: "game", download: 2000, space: 3000, free, automatic: true,
    }), "initialize");
    if (expected.length === 2) {
      await h.call(page, "perform", "install");
    } else {
      await h.untilShown(page, "signed");
      await h.until(page, () => !document.getElementById("action").disabled);
    }
    assert.deepEqual(await h.performs(page), expected, `free ${free}`);
  }
});

test("automatic never starts install while the game runs", async () => {
  const page = await h.boot(s, {
    view: h.view({ player: h.PLAYER, target: "1.5.0", component: "game", space: 10, free: 10, automatic: true, gameRunning: true }),
  });
  assert.deepEqual(await h.performs(page), ["initialize"]);
});

test("exitForUpdate leaves the page unrendered with the buttons enabled", async () => {
  const page = await h.boot(s, { view: h.view({ player: h.PLAYER, target: "0.0.6", component: "launcher", space: 5 }) });
  assert.equal(await h.text(page, "headline"), "Launcher-Update");
  await page.click("#action");
  await h.call(page, "perform", "install");
  await h.emit(page, "progress", { component: "launcher", phase: "download", done: 1, total: 2, bytesPerSecond: 0 });
  await h.untilShown(page, "transfer");
  await h.answer(page, "perform", h.view({
    player: h.PLAYER, exitForUpdate: true, automatic: true, message: "Der Launcher startet neu.",
  }), "install");
  await h.until(page, () => !document.getElementById("status").disabled);
  assert.equal(await h.shown(page, "transfer"), true, "the last picture stays");
  assert.equal(await h.shown(page, "message"), false);
  assert.equal(await h.text(page, "component"), "Tarnwick Launcher");
  assert.deepEqual(await h.performs(page), ["initialize", "install"], "no follow-up");
  for (const [id, disabled] of Object.entries(await disabledStates(page))) {
    if (id !== "action") assert.equal(disabled, false, id);
  }
});

test("a rejected perform keeps the old view and shows the text with retry", async () => {
  const page = await h.boot(s, { view: READY });
  for (const [rejection, shownText] of [
    ["Bitte den aktuellen Vorgang abwarten.", "Bitte den aktuellen Vorgang abwarten."],
    [{ code: 7 }, "Der Vorgang wurde unterbrochen."],
  ]) {
    await page.click("#action");
    await h.refuse(page, "perform", rejection, "play");
    await h.untilText(page, "message", shownText);
    assert.equal(await h.shown(page, "retry"), true);
    assert.equal(await page.evaluate(() => document.getElementById("message").classList.contains("error")), true);
    assert.equal(await h.text(page, "headline"), "Bereit zum Spielen", "the old view is rendered again");
    assert.equal(await h.text(page, "action-label"), "Spielen");
    await h.until(page, () => !document.getElementById("action").disabled);
  }
});

test("reply errors: shown as errors, retry only when offline; messages shown in green", async () => {
  const page = await h.boot(s);
  await page.click("#status");
  await h.answer(page, "perform", h.view({ online: false, error: "Keine Verbindung zu Tarnwick. Bitte versuche es gleich noch einmal." }), "refresh");
  await h.untilShown(page, "message");
  assert.equal(await h.shown(page, "retry"), true);
  assert.equal(await h.text(page, "status-label"), "Nicht verbunden");
  await page.click("#retry");
  await h.answer(page, "perform", h.view({ error: "Bitte die Eingaben prüfen." }), "refresh");
  await h.untilText(page, "message", "Bitte die Eingaben prüfen.");
  assert.equal(await h.shown(page, "retry"), false);
  await page.click("#status");
  await h.answer(page, "perform", h.view({ message: "Du bist abgemeldet." }), "refresh");
  await h.untilText(page, "message", "Du bist abgemeldet.");
  assert.equal(await page.evaluate(() => document.getElementById("message").classList.contains("error")), false);
});

test("the game check runs status on game-exited and every 4 s, but not while a dialog is open", async () => {
  const page = await s.open({ clock: true });
  await h.answer(page, "ready", null);
  await h.answer(page, "news", []);
  const running = h.view({ ...READY, gameRunning: true });
  await h.answer(page, "perform", running, "initialize");
  await h.untilText(page, "headline", "Im Spiel");

  await page.click("#settings");
  await h.untilShown(page, "options");
  await page.clock.runFor(8500);
  assert.deepEqual(await h.performs(page), ["initialize"], "no status while the settings dialog is open");
  await page.keyboard.press("Escape");
  await h.untilShown(page, "options", false);
  await page.clock.runFor(4000);
  await h.answer(page, "perform", running, "status");

  await h.emit(page, "game-exited", null);
  await h.answer(page, "perform", READY, "status");
  await h.untilText(page, "headline", "Bereit zum Spielen");
  await h.emit(page, "game-exited", null);
  await page.clock.runFor(8000);
  assert.deepEqual(await h.performs(page), ["initialize", "status", "status"], "nothing once the game is not running");
});

test("follow-ups: taken name, logout, steam and a failed steam code", async () => {
  const page = await h.boot(s, { view: h.view({ steam: true }) });
  // A taken display name returns to the name step with the name selected.
  await page.click("#toggle");
  await page.fill("#name", "Ana");
  await page.fill("#mail", "ana@example.com");
  await page.click("#marketing");
  await page.click("#submit");
  await page.fill("#password", "geheim12!");
  await page.fill("#repeat", "geheim12!");
  await page.click("#submit");
  await h.untilText(page, "submit-label", "Bitte warten …");
  await h.answer(page, "perform", h.view({ steam: true, error: "display_name_taken" }), "register");
  await h.untilText(page, "message", "Dieser Spielername ist bereits vergeben.");
  assert.equal(await h.text(page, "auth-title"), "Registrieren");
  assert.equal(await h.text(page, "submit-label"), "Weiter");
  assert.deepEqual(await page.evaluate(() => {
    const name = document.getElementById("name");
    return [document.activeElement.id, name.selectionStart, name.selectionEnd, document.getElementById("marketing").checked];
  }), ["name", 0, 3, true]);

  // Steam: the code step, then back to login when the code fails.
  await page.click("#toggle");
  assert.equal(await h.shown(page, "steam"), true);
  await page.click("#steam");
  await h.answer(page, "perform", h.view({ steam: true }), "steam");
  await h.untilText(page, "auth-title", "Steam-Anmeldung");
  assert.equal(await page.evaluate(() => document.activeElement.id), "code");
  await page.fill("#code", "ABCD-1234");
  await page.click("#submit");
  const code = await h.call(page, "perform", "steamCode");
  assert.deepEqual(code.args.action, { type: "steamCode", code: "ABCD-1234" });
  await h.settle(page, code, true, h.view({ steam: true, error: "Der Code ist abgelaufen. Bitte Steam erneut öffnen." }));
  await h.untilText(page, "auth-title", "Anmelden");
  assert.equal(await h.text(page, "message"), "Der Code ist abgelaufen. Bitte Steam erneut öffnen.");

  // Logout forgets the address and the name.
  await page.fill("#mail", "ana@example.com");
  await page.fill("#password", "pw");
  await page.click("#submit");
  await h.answer(page, "perform", READY, "login");
  await h.untilShown(page, "signed");
  assert.equal(await page.inputValue("#password"), "", "the password is emptied after every reply");
  await page.click("#settings");
  await page.click("#logout");
  const logout = await h.call(page, "perform", "logout");
  assert.deepEqual(logout.args.action, { type: "logout", all: false });
  await h.settle(page, logout, true, h.view({ message: "Du bist abgemeldet." }));
  await h.untilShown(page, "auth");
  assert.deepEqual([await page.inputValue("#mail"), await page.inputValue("#name")], ["", ""]);
  assert.equal(await h.text(page, "message"), "Du bist abgemeldet.");
});
