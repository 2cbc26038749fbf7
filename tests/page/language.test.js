"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const catalog = JSON.parse(fs.readFileSync(path.join(__dirname, "../../src/language/catalog.json"), "utf8"));
const stored = (page) => page.evaluate(() => window.localStorage.getItem("language"));

test("the first language follows the web view's preference and is not stored", async () => {
  for (const [locale, storedValue, language] of [
    ["de-CH", undefined, "de"], ["de", undefined, "de"], ["fr-FR", undefined, "en"], ["en-US", undefined, "en"],
    ["de-DE", "en", "en"], ["fr-FR", "de", "de"], ["de-AT", "EN", "de"], ["fr-FR", "deutsch", "en"],
  ]) {
    const page = await h.boot(s, { locale, stored: storedValue });
    const label = `${locale} ${storedValue}`;
    assert.equal(await page.evaluate(() => document.documentElement.lang), language, label);
    assert.equal(await page.inputValue("#language"), language, label);
    const calls = (await h.log(page)).filter((entry) => entry.command === "news" || entry.command === "perform");
    assert.ok(calls.every((entry) => entry.args.language === language), label);
    assert.equal(await stored(page), storedValue === undefined ? null : storedValue, `${label}: nothing written`);
    assert.equal(await h.text(page, "auth-title"), language === "de" ? "Anmelden" : "Sign in", label);
  }
});

test("changing the language stores it and re-translates what is shown", async () => {
  const page = await h.boot(s, { locale: "de-DE", view: h.view({ player: h.PLAYER, target: "1.5.0", component: "game", space: 2000, free: 1000 }) });
  await page.click("#status");
  await h.answer(page, "perform", h.view({
    player: h.PLAYER, target: "1.5.0", component: "game", space: 2000, free: 1000, message: "Alle Spieldateien sind in Ordnung.",
  }), "refresh");
  await h.untilText(page, "message", "Alle Spieldateien sind in Ordnung.");
  await page.click("#settings");
  await page.selectOption("#language", "en");
  assert.equal(await stored(page), "en");
  assert.equal(await h.text(page, "message"), "All game files are OK.");
  assert.equal(await h.text(page, "player"), "Hello, Ana");
  assert.equal(await h.text(page, "headline"), "Install game");
  assert.equal(await h.text(page, "description"), "Tarnwick 1.5.0 · 2 kB required");
  assert.equal(await page.evaluate(() => document.getElementById("maximize").title), "Maximize");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  await page.keyboard.press("Escape");
  await page.click("#action");
  const install = await h.call(page, "perform", "install");
  assert.equal(install.args.language, "en");
  await h.settle(page, install, true, h.view({ player: h.PLAYER, error: "Eine Nachricht des Dienstes {size}." }));
  await h.untilText(page, "message", "Eine Nachricht des Dienstes {size}.");
  await page.click("#settings");
  await page.selectOption("#language", "de");
  assert.equal(await stored(page), "de");
  assert.equal(await h.text(page, "message"), "Eine Nachricht des Dienstes {size}.", "a text outside the table stays");
  assert.equal(await h.text(page, "headline"), "Update prüfen");
});

test("a placeholder without a value is kept", async () => {
  const page = await h.boot(s, { stored: "en" });
  await page.click("#status");
  await h.answer(page, "perform", h.view({ message: "{size} Platz benötigt" }), "refresh");
  await h.untilText(page, "message", "{size} required");
});

test("switching while the welcome line shows translates the markup and renders nothing", async () => {
  const page = await s.open({ locale: "de-DE" });
  await h.call(page, "ready");
  await page.click("#settings");
  await page.selectOption("#language", "en");
  assert.equal(await page.evaluate(() => document.querySelector("#welcome span:last-child").textContent), "Checking startup data …");
  assert.equal(await h.shown(page, "welcome"), true);
  assert.equal(await h.shown(page, "auth"), false);
  assert.equal(await h.text(page, "status-label"), "Connecting …");
  assert.equal(await page.getAttribute("#mail", "placeholder"), "player@tarnwick.com");
  await page.keyboard.press("Escape");
  await h.answer(page, "ready", null);
  assert.deepEqual((await h.call(page, "news")).args, { language: "en" });
});

// Every visible text and attribute of the English page that the table knows
// must be its English side; the never-translated words stay as they are.
async function untranslated(page) {
  return page.evaluate((table) => {
    const left = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.nodeValue.trim();
      if (text && Object.hasOwn(table, text) && table[text] !== text) left.push(text);
    }
    for (const element of document.body.querySelectorAll("[placeholder], [title], [aria-label]")) {
      for (const name of ["placeholder", "title", "aria-label"]) {
        const value = element.getAttribute(name);
        if (value && Object.hasOwn(table, value) && table[value] !== value) left.push(`${name}=${value}`);
      }
    }
    return left;
  }, catalog);
}

test("an English page shows no German text of the table, in any mode or dialog", async () => {
  const page = await h.boot(s, { stored: "en", view: h.view({ steam: true, channel: "internal", publicTest: true }) });
  assert.deepEqual(await untranslated(page), []);
  assert.equal(await h.text(page, "edition"), "0.0.5 Development");
  // register, then forgot, then the Steam code step (each reached from login)
  for (const steps of [["#toggle"], ["#toggle", "#forgot"], ["#toggle", "#steam"]]) {
    for (const step of steps) await page.click(step);
    if (steps.includes("#steam")) {
      await h.answer(page, "perform", h.view({ steam: true }), "steam");
      await h.untilText(page, "auth-title", "Steam sign-in");
    }
    assert.deepEqual(await untranslated(page), [], steps.join(" "));
  }
  for (const fields of [
    { player: h.PLAYER, installed: "1.4.2", gameReady: true },
    { player: { ...h.PLAYER, verified: false }, savedLogin: true, installed: "1.4.2" },
    { player: h.PLAYER, target: "1.5.0", component: "game", download: 5, space: 9, free: 1, paused: true },
  ]) {
    await page.click("#status");
    await h.answer(page, "perform", h.view(fields), "refresh");
    await h.until(page, () => !document.getElementById("status").disabled);
    assert.deepEqual(await untranslated(page), [], JSON.stringify(fields));
    if (!fields.player.verified) assert.equal(await h.text(page, "profile"), "Ana · unverified");
  }
  assert.equal(await h.text(page, "description"), "Tarnwick 1.5.0 · 9 B required · Paused");
  await page.click("#settings");
  assert.deepEqual(await untranslated(page), []);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll("#language option")].map((o) => o.textContent).join()), "Deutsch,English");
  assert.equal(await page.evaluate(() => document.querySelector("#options h3:not([id])").textContent), "Installation");
  assert.equal(await page.evaluate(() => document.querySelector("#install-info .pair span").textContent), "Download");
  await page.click("#reset");
  assert.deepEqual(await untranslated(page), []);
  assert.equal(await h.text(page, "approve-label"), "Reset");
});
