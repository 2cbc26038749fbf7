"use strict";
// Keyboard use: where the focus goes after an action, and that every control
// reached with Tab shows a focus mark that any engine draws on it.
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const PLANNED = h.view({ player: h.PLAYER, target: "1.5.0", component: "game", download: 2000, space: 3000 });
const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  return node && node !== document.body ? node.id || node.textContent.trim() : "page";
});
const label = (page) => page.evaluate(() => document.activeElement.textContent.trim());

test("after Enter on an action the focus goes to the control that now stands in its place", async (t) => {
  await t.test("Install, then Pause: Pause, then the resume button", async () => {
    const page = await h.boot(s, { view: PLANNED });
    await page.focus("#action");
    await page.keyboard.press("Enter");
    await h.call(page, "perform", "install");
    await h.emit(page, "progress", { component: "game", phase: "download", done: 1, total: 2000, bytesPerSecond: 0 });
    await h.untilShown(page, "pause");
    assert.equal(await focused(page), "pause", "the transfer's own button took the place of Install");
    await page.keyboard.press("Enter");
    await h.call(page, "stop");
    await h.answer(page, "perform", { ...PLANNED, paused: true }, "install");
    await h.untilText(page, "action-label", "Fortsetzen");
    await h.until(page, () => document.activeElement === document.getElementById("action"));
    assert.equal(await label(page), "Fortsetzen");
    // Tab goes on from there, not from the vanished Pause button.
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), "directory");
  });

  await t.test("Sign in with Enter in the password field: the main button of the signed-in panel", async () => {
    const page = await h.boot(s);
    await page.fill("#mail", "ana@example.com");
    await page.fill("#password", "geheim-1!");
    await page.focus("#password");
    await page.keyboard.press("Enter");
    await h.answer(page, "perform", h.view({ player: h.PLAYER, installed: "1.4.2", gameReady: true }), "login");
    await h.untilText(page, "action-label", "Spielen");
    await h.until(page, () => document.activeElement === document.getElementById("action"));
  });

  await t.test("a refused sign-in from the button: back on the button", async () => {
    const page = await h.boot(s);
    await page.fill("#mail", "ana@example.com");
    await page.fill("#password", "geheim-1!");
    await page.focus("#submit");
    await page.keyboard.press("Enter");
    await h.answer(page, "perform", h.view({ error: "Die Anmeldung ist fehlgeschlagen." }), "login");
    await h.untilShown(page, "message");
    await h.until(page, () => document.activeElement === document.getElementById("submit"));
  });

  await t.test("the status button keeps the focus through its refresh", async () => {
    const page = await h.boot(s);
    await page.focus("#status");
    await page.keyboard.press("Enter");
    await h.answer(page, "perform", h.view(), "refresh");
    await h.until(page, () => !document.getElementById("status").disabled);
    await h.until(page, () => document.activeElement === document.getElementById("status"));
  });

  await t.test("an action begun while the focus is on the page leaves it there", async () => {
    const page = await h.boot(s, { view: PLANNED });
    assert.equal(await focused(page), "page", "the start's initialize took no focus");
  });
});

// Every control reachable with Tab, in a few states of the page, shows a
// focus mark: its look changes when it takes the keyboard focus, and the
// mark is an outline except where the control draws its own (text fields'
// border and glow, the main buttons' inner ring). Native controls such as the
// checkbox and the selects get an outline, because not every engine draws a
// box shadow on them.
test("every control shows a visible focus mark when reached with Tab", async () => {
  const states = [
    ["register form with news", { news: [{ title: "A", body: "a", publishedAt: 1 }, { title: "B", body: "b", publishedAt: 2 }] },
      async (page) => {
        await page.click("#toggle");
        await h.untilShown(page, "consent");
      }],
    ["signed-in panel with a first installation", { view: PLANNED }, async () => {}],
    ["settings dialog", { view: h.view({ player: h.PLAYER, installed: "1.4.2", gameReady: true }) },
      async (page) => {
        await page.click("#settings");
        await h.until(page, () => document.getElementById("options").open);
      }],
  ];
  const seen = new Set();
  for (const [name, options, prepare] of states) {
    const page = await h.boot(s, options);
    await prepare(page);
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const visited = [];
    for (let step = 0; step < 60; step += 1) {
      await page.keyboard.press("Tab");
      const id = await page.evaluate(() => {
        const node = document.activeElement;
        if (!node || node === document.body) return null;
        if (!node.dataset.focusProbe) node.dataset.focusProbe = String(Math.random());
        return node.dataset.focusProbe;
      });
      if (id === null || visited.includes(id)) break;
      visited.push(id);
      const facts = await page.evaluate(() => {
        const node = document.activeElement;
        const style = getComputedStyle(node);
        const text = node.matches("input[type=text], input[type=email], input[type=password]");
        return {
          name: `${node.tagName.toLowerCase()}#${node.id || node.textContent.trim().slice(0, 24)}`,
          outline: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2
            && !/rgba\(.*, 0\)$/.test(style.outlineColor),
          ownMark: text || node.classList.contains("main"),
          visible: node.matches(":focus-visible"),
          box: (({ x, y, width, height }) => ({ x, y, width, height }))(node.getBoundingClientRect()),
        };
      });
      seen.add(facts.name);
      assert.equal(facts.visible, true, `${name}: ${facts.name} matches :focus-visible`);
      if (!facts.ownMark) assert.equal(facts.outline, true, `${name}: ${facts.name} has an outline`);
      // The look of the control and its surroundings changes with the focus.
      const margin = 10;
      const clip = {
        x: Math.max(0, facts.box.x - margin), y: Math.max(0, facts.box.y - margin),
        width: facts.box.width + 2 * margin, height: facts.box.height + 2 * margin,
      };
      const withFocus = await page.screenshot({ clip, animations: "disabled" });
      const probe = await page.evaluate(() => document.activeElement.dataset.focusProbe);
      await page.evaluate(() => document.activeElement.blur());
      const without = await page.screenshot({ clip, animations: "disabled" });
      assert.equal(withFocus.equals(without), false, `${name}: ${facts.name} looks the same with and without focus`);
      // Back to the control by keyboard, so the next Tab goes on from it.
      await page.evaluate((value) => document.querySelector(`[data-focus-probe="${value}"]`).focus({ focusVisible: true }), probe);
    }
  }
  for (const control of ["input#marketing", "select#game-window", "select#language", "button#privacy", "button#action", "input#mail"]) {
    assert.ok(seen.has(control), `${control} was reached (${[...seen].join(", ")})`);
  }
});
