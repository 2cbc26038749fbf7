"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const item = (n) => ({ title: `Meldung ${n}`, body: `Text ${n}\nzweite Zeile`, publishedAt: Date.UTC(2026, 4, n, 12) });
const bar = (page) => page.evaluate(() => {
  const text = (id) => document.getElementById(id).textContent;
  return {
    dateline: text("dateline"), title: text("title"), summary: text("summary"),
    story: !document.getElementById("story").disabled, controls: document.getElementById("controls").checkVisibility(),
    suffix: getComputedStyle(document.getElementById("dateline"), "::after").content,
  };
});
const INTRO = {
  dateline: "Brassmoor · Ember Meadow", title: "Fünf gegen fünf oder zehn gegen zehn",
  summary: "Spiele 5 gegen 5 auf Brassmoor oder 10 gegen 10 in Ember Meadow. Private Lobbys kannst du auch allein starten.",
  story: false, controls: false, suffix: "none",
};

test("without news the introduction shows, with no story and no suffix", async () => {
  const page = await h.boot(s);
  assert.deepEqual(await bar(page), INTRO);
  await page.click("#status");
  await h.refuse(page, "news", "Neuigkeiten sind derzeit nicht erreichbar.");
  await h.answer(page, "perform", h.view(), "refresh");
  await h.until(page, () => !document.getElementById("status").disabled);
  assert.deepEqual(await bar(page), INTRO, "a failure changes nothing");
  assert.equal(await h.shown(page, "message"), false, "and shows no message");
});

test("one item shows no arrows; the story opens the article", async () => {
  const page = await h.boot(s, { news: [item(5)] });
  assert.deepEqual(await bar(page), {
    dateline: "Neuigkeiten · 5. Mai 2026", title: "Meldung 5", summary: "Text 5\nzweite Zeile", story: true, controls: false,
    suffix: '"  ·  Weiterlesen ›"',
  });
  await page.click("#story");
  await h.untilShown(page, "article");
  assert.deepEqual(await page.evaluate(() => ["article-date", "article-title", "article-body"].map((id) => document.getElementById(id).textContent)),
    ["5. Mai 2026", "Meldung 5", "Text 5\nzweite Zeile"]);
  await page.keyboard.press("Escape");
  await h.untilShown(page, "article", false);
});

test("three items step both ways with wrap-around; an empty list keeps them", async () => {
  const page = await h.boot(s, { news: [item(1), item(2), item(3)] });
  assert.equal((await bar(page)).controls, true);
  const titles = [];
  for (const button of ["next", "next", "next", "prev", "prev"]) {
    await page.click(`#${button}`);
    titles.push(await h.text(page, "title"));
  }
  assert.deepEqual(titles, ["Meldung 2", "Meldung 3", "Meldung 1", "Meldung 3", "Meldung 2"]);
  await page.click("#status");
  await h.answer(page, "news", []);
  await h.answer(page, "perform", h.view(), "refresh");
  await h.until(page, () => !document.getElementById("status").disabled);
  assert.equal(await h.text(page, "title"), "Meldung 2");
});

test("a reply asked for before a language change is dropped, also after switching back", async () => {
  const page = await h.boot(s);
  await page.click("#status");
  const before = await h.call(page, "news");
  await h.answer(page, "perform", h.view(), "refresh");
  await h.until(page, () => !document.getElementById("settings").disabled);
  await page.click("#settings");
  await page.selectOption("#language", "en");
  await page.selectOption("#language", "de");
  const calls = (await h.pending(page)).filter((entry) => entry.command === "news");
  assert.deepEqual(calls.map((entry) => entry.args.language), ["de", "en", "de"]);
  await h.settle(page, before, true, [item(9)]);
  await h.settle(page, calls[1], true, [item(8)]);
  assert.deepEqual(await bar(page), INTRO, "both stale replies are dropped");
  await h.settle(page, calls[2], true, [item(7)]);
  await h.untilText(page, "title", "Meldung 7");
});

test("a reply for the old language is dropped; the switch shows the introduction until the new list", async () => {
  const page = await h.boot(s, { news: [item(1)] });
  await page.click("#status");
  const german = await h.call(page, "news");
  assert.deepEqual(german.args, { language: "de" });
  await h.answer(page, "perform", h.view(), "refresh");
  await h.until(page, () => !document.getElementById("settings").disabled);
  await page.click("#settings");
  await page.selectOption("#language", "en");
  const english = await (await page.waitForFunction(() =>
    window.__standin.pending().find((entry) => entry.command === "news" && entry.args.language === "en"))).jsonValue();
  assert.equal(await h.text(page, "title"), "Five vs. five or ten vs. ten", "the introduction, translated");
  assert.equal((await bar(page)).suffix, "none");
  await h.settle(page, german, true, [item(9)]);
  await h.settle(page, english, true, [item(7), item(8)]);
  await h.untilText(page, "title", "Meldung 7");
  assert.equal(await h.text(page, "dateline"), "News · May 7, 2026");
  assert.equal((await bar(page)).suffix, '"  ·  Weiterlesen ›"', "the suffix stays German");
});
