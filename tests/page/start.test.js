"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

test("start calls ready, listens to both events, loads news and then initializes", async () => {
  const page = await s.open();
  assert.equal(await h.shown(page, "welcome"), true);
  await h.answer(page, "ready", null);
  await h.call(page, "perform", "initialize");
  const order = (await h.log(page)).map((entry) => (entry.kind === "listen" ? `listen ${entry.command}` : entry.command));
  assert.deepEqual(order.filter((entry) => entry !== "window"), [
    "ready", "listen progress", "listen game-exited", "news", "perform",
  ]);
  const [news, perform] = (await h.pending(page)).filter((entry) => entry.command !== "ready");
  assert.deepEqual(news.args, { language: "de" });
  assert.deepEqual(perform.args, { action: { type: "initialize" }, language: "de" });
  assert.equal(await h.shown(page, "welcome"), true, "nothing is rendered before the reply");
  await h.answer(page, "perform", h.view(), "initialize");
  await h.untilShown(page, "auth");
  assert.equal(await h.text(page, "status-label"), "Server online");
  assert.deepEqual(page.errors, []);
  assert.deepEqual(await page.evaluate(() => window.__standin.violations()), []);
});

test("a rejected ready shows the start failure with retry, and retry runs refresh", async () => {
  const page = await s.open();
  await h.refuse(page, "ready", "Das Fenster konnte nicht geöffnet werden.");
  await h.untilShown(page, "message");
  assert.equal(await h.text(page, "message"),
    "Die Oberfläche konnte nicht vollständig geladen werden. Bitte das Setup erneut öffnen.");
  assert.equal(await h.shown(page, "retry"), true);
  assert.equal(await h.shown(page, "auth"), true);
  assert.equal(await h.text(page, "status-label"), "Nicht verbunden");
  assert.deepEqual(await h.performs(page), []);
  await page.click("#retry");
  await h.call(page, "news");
  const refresh = await h.call(page, "perform", "refresh");
  assert.deepEqual(refresh.args.action, { type: "refresh" });
});
