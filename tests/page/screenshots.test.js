"use strict";
// The pictures a player sees, saved for review: sign-in form, signed-in
// panel with a planned update, transfer section and settings dialog, at the
// start size and at the minimum window, in both languages.
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const NEWS = [
  { title: "Saison 3: Glutwiesen", body: "Neue Karte, neue Loadouts und eine überarbeitete Rangliste.", publishedAt: 1767052800000 },
  { title: "Wartung am Dienstag", body: "Von 6 bis 8 Uhr sind die Server nicht erreichbar.", publishedAt: 1766966400000 },
];
const SIZES = [
  { name: "1110x700", width: 1110, height: 700 },
  { name: "850x580", width: 850, height: 580 },
];
const UPDATE = h.view({
  player: h.PLAYER, installed: "1.4.2", target: "1.5.0", component: "game",
  download: 1536000000, space: 2100000000, free: 48300000000,
});

for (const language of ["de", "en"]) {
  for (const size of SIZES) {
    test(`screenshots ${language} ${size.name}`, async () => {
      const options = { locale: language === "de" ? "de-DE" : "en-US", viewport: size, news: NEWS };
      const tag = `${language}-${size.name}`;

      const signIn = await h.boot(s, options);
      await h.screenshot(signIn, `sign-in-${tag}`);

      const planned = await h.boot(s, { ...options, view: UPDATE });
      await h.untilShown(planned, "signed");
      await h.screenshot(planned, `update-${tag}`);

      await planned.click("#action");
      await h.call(planned, "perform", "install");
      await h.emit(planned, "progress",
        { component: "game", phase: "download", done: 612000000, total: 1536000000, bytesPerSecond: 18400000 });
      await h.untilShown(planned, "pause");
      await h.screenshot(planned, `transfer-${tag}`);
      await h.answer(planned, "perform", UPDATE, "install");
      await h.untilShown(planned, "signed");

      await planned.click("#settings");
      await h.untilShown(planned, "options");
      await h.screenshot(planned, `settings-${tag}`);
      assert.deepEqual(planned.errors, []);
      assert.deepEqual(await planned.evaluate(() => window.__standin.violations()), []);
    });
  }
}
