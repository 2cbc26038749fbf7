"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const PLANNED = h.view({ player: h.PLAYER, target: "1.5.0", component: "game", download: 10000000, space: 12000000 });
const transfer = (page) => page.evaluate(() => {
  const bar = document.getElementById("bar");
  const text = (id) => document.getElementById(id).textContent;
  return {
    stage: text("stage"), component: text("component"), rate: text("rate"), amount: text("amount"),
    indeterminate: !bar.hasAttribute("value"), value: bar.hasAttribute("value") ? bar.value : null,
    // Each button carries its own hidden state, not only the row around it.
    buttons: ["pause", "cancel"].every((id) => !document.getElementById(id).hidden),
    autoStart: document.getElementById("auto-start").checkVisibility(),
  };
});

async function installing(options = {}) {
  const page = await h.boot(s, { view: PLANNED, ...options });
  await page.click("#action");
  await h.call(page, "perform", "install");
  await h.untilShown(page, "transfer");
  return page;
}

test("install shows the transfer section at once, indeterminate while the total is 0", async () => {
  const page = await installing();
  assert.equal(await h.shown(page, "signed"), false);
  assert.deepEqual(await transfer(page), {
    stage: "Dateien prüfen", component: "Tarnwick", rate: "", amount: "", indeterminate: true, value: null,
    buttons: false, autoStart: false,
  });
  await h.emit(page, "progress", { component: "game", phase: "download", done: 2500000, total: 10000000, bytesPerSecond: 0 });
  await h.untilText(page, "stage", "Herunterladen");
  assert.deepEqual(await transfer(page), {
    stage: "Herunterladen", component: "Tarnwick", rate: "25 %", amount: "7,5 MB übrig", indeterminate: false,
    value: 0.25, buttons: true, autoStart: false,
  });
  await h.emit(page, "progress", { component: "game", phase: "download", done: 5000000, total: 10000000, bytesPerSecond: 1250000 });
  await h.untilText(page, "rate", "1,3 MB/s");
  await h.emit(page, "progress", { component: "game", phase: "download", done: 12000000, total: 10000000, bytesPerSecond: 0 });
  await h.untilText(page, "amount", "0 B übrig");
  await h.answer(page, "perform", h.view({ ...PLANNED, target: null, component: null, installed: "1.5.0", gameReady: true, message: "Tarnwick ist spielbereit." }), "install");
  await h.untilShown(page, "transfer", false);
  assert.equal(await h.text(page, "headline"), "Bereit zum Spielen");
});

test("late payloads are ignored per phase and component; stages and buttons follow the phase", async () => {
  const page = await installing();
  const send = (payload) => h.emit(page, "progress", { bytesPerSecond: 0, ...payload });
  await send({ component: "game", phase: "download", done: 600, total: 1000 });
  await h.untilText(page, "rate", "60 %");
  await send({ component: "game", phase: "download", done: 400, total: 1000 });
  await send({ component: "launcher", phase: "download", done: 100, total: 1000 });
  await h.untilText(page, "rate", "10 %");
  assert.equal(await h.text(page, "component"), "Tarnwick Launcher", "another component's payload is shown");
  await send({ component: "launcher", phase: "download", done: 50, total: 1000 });
  await send({ component: "launcher", phase: "verify", done: 20, total: 1000 });
  await h.untilText(page, "rate", "2 %");
  assert.equal(await h.text(page, "stage"), "Dateien prüfen", "a later phase starts again from 0");
  for (const [phase, stage, buttons] of [
    ["activate", "Installieren", false], ["start", "Spiel starten", false], ["unpack", "Wird vorbereitet", false],
    ["verify", "Dateien prüfen", true],
  ]) {
    await send({ component: "game", phase, done: 1, total: 0 });
    await h.untilText(page, "stage", stage);
    assert.equal((await transfer(page)).buttons, buttons, phase);
  }
});

test("progress is ignored without a pending action, and check payloads while signed out", async () => {
  const page = await h.boot(s);
  await h.emit(page, "progress", { component: "game", phase: "download", done: 1, total: 2, bytesPerSecond: 0 });
  assert.equal(await h.shown(page, "transfer"), false);
  await page.click("#status");
  await h.call(page, "perform", "refresh");
  await h.emit(page, "progress", { component: "game", phase: "check", done: 0, total: 0, bytesPerSecond: 0 });
  assert.equal(await h.shown(page, "transfer"), false, "a check while nobody is signed in stays hidden");
  await h.emit(page, "progress", { component: "launcher", phase: "download", done: 1, total: 2, bytesPerSecond: 0 });
  await h.untilShown(page, "transfer");
});

test("pause and cancel call stop with false and true and disable both buttons", async () => {
  for (const [button, cancel, stage] of [["pause", false, "Wird pausiert …"], ["cancel", true, "Wird abgebrochen …"]]) {
    const page = await installing();
    await h.emit(page, "progress", { component: "game", phase: "download", done: 1, total: 4, bytesPerSecond: 0 });
    await h.untilShown(page, button);
    await page.click(`#${button}`);
    const stop = await h.answer(page, "stop", null);
    assert.deepEqual(stop.args, { cancel });
    assert.equal(await h.text(page, "stage"), stage);
    assert.deepEqual(await page.evaluate(() => [document.getElementById("pause").disabled, document.getElementById("cancel").disabled]), [true, true]);
    const paused = h.view({ ...PLANNED, paused: !cancel, message: cancel ? "Download abgebrochen." : "Download pausiert." });
    await h.answer(page, "perform", paused, "install");
    await h.untilShown(page, "signed");
    assert.equal(await h.text(page, "message"), cancel ? "Download abgebrochen." : "Download pausiert.");
    assert.equal(await h.text(page, "action-label"), cancel ? "Installieren" : "Fortsetzen");
  }
});

test("play shows the auto-start note while it updates", async () => {
  const page = await h.boot(s, { view: h.view({ player: h.PLAYER, installed: "1.4.2", gameReady: true }) });
  await page.click("#action");
  await h.call(page, "perform", "play");
  for (const [phase, note] of [["check", false], ["download", true], ["verify", true], ["activate", true], ["start", false]]) {
    await h.emit(page, "progress", { component: "game", phase, done: 0, total: 0, bytesPerSecond: 0 });
    await h.untilShown(page, "transfer");
    await h.until(page, ([want]) => document.getElementById("auto-start").checkVisibility() === want, [note]);
  }
});

test("bytes: decimal units in the page language", async () => {
  const cases = [
    [0, "0 B", "0 B"], [999, "999 B", "999 B"], [1000, "1 kB", "1 kB"], [15400, "15 kB", "15 kB"],
    [1000000, "1 MB", "1 MB"], [7500000, "7,5 MB", "7.5 MB"], [999000000, "999 MB", "999 MB"],
    [1000000000, "1 GB", "1 GB"], [1536000000, "1,54 GB", "1.54 GB"], [12345678901, "12,35 GB", "12.35 GB"],
  ];
  for (const [language, column] of [["de", 1], ["en", 2]]) {
    const page = await h.boot(s, { stored: language, view: PLANNED });
    for (const row of cases) {
      await page.click("#status");
      await h.answer(page, "perform", h.view({ ...PLANNED, download: row[0] }), "refresh");
      await h.untilText(page, "size", row[column]);
    }
  }
});
