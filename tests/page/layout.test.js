"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const dist = path.join(__dirname, "../../dist");

test("the markup has no inline script or style and refers to its files by relative name", () => {
  const html = fs.readFileSync(path.join(dist, "index.html"), "utf8");
  assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)/i);
  assert.doesNotMatch(html, /\sstyle=|<style/i);
  assert.doesNotMatch(html, /\son[a-z]+=/i, "no inline handlers");
  const references = [...html.matchAll(/\b(?:src|href)="([^"#][^"]*)"/g)].map((match) => match[1]);
  assert.deepEqual(references, ["launcher.css", "en.js", "launcher.js", "tarnwick.svg"]);
  const css = fs.readFileSync(path.join(dist, "launcher.css"), "utf8");
  const urls = [...css.matchAll(/url\("([^"]+)"\)/g)].map((match) => match[1]);
  assert.deepEqual(urls.sort(), ["Anton-Regular.ttf", "Barlow-Medium.ttf", "Barlow-SemiBold.ttf", "embermeadow.webp"]);
  for (const name of [...references, ...urls]) assert.ok(fs.existsSync(path.join(dist, name)), name);
});

test("fonts and pictures load under the policy, the header is the drag region", async () => {
  const page = await h.boot(s);
  await page.evaluate(() => document.fonts.ready);
  const facts = await page.evaluate(() => ({
    fonts: [...document.fonts].filter((face) => face.status === "loaded").map((face) => `${face.family} ${face.weight}`).sort(),
    logo: (({ naturalWidth, naturalHeight, alt, draggable }) => ({ naturalWidth, naturalHeight, alt, draggable }))(document.querySelector(".logo")),
    drag: document.querySelector("header").getAttribute("data-drag-region"),
    icons: [...document.querySelectorAll(".icon-sheet symbol")].map((symbol) => symbol.id),
    scrolls: document.scrollingElement.scrollHeight > window.innerHeight,
  }));
  assert.deepEqual(facts.fonts, ['Anton 400', 'Barlow 100 500', 'Barlow 600 900']);
  assert.deepEqual(facts.logo, { naturalWidth: 360, naturalHeight: 70, alt: "Tarnwick", draggable: false });
  assert.equal(facts.drag, "deep");
  assert.deepEqual(facts.icons, ["gear", "arrow", "eye", "cross", "minus", "square", "restore", "external", "folder", "refresh", "signal", "flag"].map((name) => `icon-${name}`));
  assert.equal(facts.scrolls, false);
  assert.deepEqual(await page.evaluate(() => window.__standin.violations()), []);
});

test("at 850 × 580 the compact variant holds and the panel scrolls while header, footer and news stay", async () => {
  const page = await h.boot(s, { viewport: { width: 850, height: 580 }, view: h.view({ steam: true }) });
  await page.click("#toggle");
  await page.fill("#name", "Ana");
  await page.fill("#mail", "ana@example.com");
  await page.click("#submit");
  await page.fill("#password", "kurz");
  await page.click("#submit");
  await h.untilShown(page, "message");
  const fixed = () => page.evaluate(() => ["header", "footer", "#news"].map((sel) => document.querySelector(sel).getBoundingClientRect().top));
  const before = await fixed();
  const layout = await page.evaluate(() => {
    const body = document.querySelector(".body");
    body.scrollTop = body.scrollHeight;
    const frame = body.getBoundingClientRect();
    const inside = (id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return box.top >= frame.top - 0.5 && box.bottom <= frame.bottom + 0.5;
    };
    return {
      input: document.getElementById("password").getBoundingClientRect().height,
      messageSize: getComputedStyle(document.getElementById("message")).fontSize,
      logo: document.querySelector(".logo").getBoundingClientRect().width,
      panel: document.getElementById("panel").getBoundingClientRect().width,
      scrollable: body.scrollHeight > body.clientHeight,
      submitReachable: inside("submit"),
      pageScrolled: document.scrollingElement.scrollTop,
    };
  });
  assert.equal(layout.input, 38);
  assert.equal(layout.messageSize, "15px", "the message line keeps its size, only its spacing tightens");
  assert.equal(layout.logo, layout.panel - 25);
  assert.equal(layout.submitReachable, true);
  assert.equal(layout.pageScrolled, 0);
  assert.deepEqual(await fixed(), before, "header, footer and news bar did not move");
  await page.evaluate(() => { document.querySelector(".body").scrollTop = 0; });
  const top = await page.evaluate(() => {
    const frame = document.querySelector(".body").getBoundingClientRect();
    return document.getElementById("auth-title").getBoundingClientRect().top >= frame.top;
  });
  assert.equal(top, true, "the heading is reachable at the top");
  await h.screenshot(page, "register-compact-de-850x580");

  const wide = await h.boot(s);
  assert.equal(await wide.evaluate(() => document.getElementById("password").getBoundingClientRect().height), 43);
  assert.equal(await wide.evaluate(() => document.querySelector(".logo").getBoundingClientRect().width),
    await wide.evaluate(() => document.getElementById("panel").getBoundingClientRect().width + 10));
});

test("window buttons minimize, toggle maximize and close; the maximize button follows the window", async () => {
  const page = await h.boot(s);
  const maximize = () => page.evaluate(() => {
    const button = document.getElementById("maximize");
    return [button.title, button.getAttribute("aria-label"), document.getElementById("maximize-icon").getAttribute("href")];
  });
  assert.deepEqual(await maximize(), ["Maximieren", "Maximieren", "#icon-square"]);
  await page.click("#maximize");
  await h.until(page, () => document.getElementById("maximize").title === "Wiederherstellen");
  assert.deepEqual(await maximize(), ["Wiederherstellen", "Wiederherstellen", "#icon-restore"]);
  await page.evaluate(() => window.__standin.setMaximized(false));
  await h.until(page, () => document.getElementById("maximize").title === "Maximieren");
  await page.click("#minimize");
  await page.click("#close");
  const windowCalls = (await h.log(page)).filter((entry) => entry.kind === "window").map((entry) => entry.command);
  assert.deepEqual(windowCalls, ["toggleMaximize", "minimize", "close"]);
});
