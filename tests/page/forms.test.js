"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./support/harness");

const s = h.suite();
test.before(s.start);
test.after(s.stop);

const ROWS = ["name-row", "mail-row", "consent", "password-row", "repeat-row", "code-row"];
const formState = (page) => page.evaluate((rows) => {
  const text = (id) => document.getElementById(id).textContent;
  const visible = (id) => document.getElementById(id).checkVisibility();
  return {
    heading: text("auth-title"), submit: text("submit-label"), toggle: text("toggle"),
    rows: rows.filter(visible),
    required: ["name", "mail", "password", "repeat", "code"].filter((id) => document.getElementById(id).required),
    forgot: visible("forgot"), hint: visible("hint") ? text("hint") : null,
    placeholder: document.getElementById("password").placeholder,
    autocomplete: document.getElementById("password").autocomplete,
  };
}, ROWS);

async function signedOut(fields = {}) {
  return h.boot(s, { view: h.view({ steam: true, ...fields }) });
}

test("each form mode shows its fields and labels", async () => {
  const page = await signedOut();
  const expect = async (state) => assert.deepEqual(await formState(page), state);
  const login = {
    heading: "Anmelden", submit: "Anmelden", toggle: "Registrieren", rows: ["mail-row", "password-row"],
    required: ["mail", "password"], forgot: true, hint: null, placeholder: "", autocomplete: "current-password",
  };
  await expect(login);
  assert.equal(await h.shown(page, "steam"), true);

  await page.click("#toggle");
  await expect({
    heading: "Registrieren", submit: "Weiter", toggle: "Anmelden", rows: ["name-row", "mail-row", "consent"],
    required: ["name", "mail"], forgot: false, hint: null, placeholder: "", autocomplete: "current-password",
  });
  assert.equal(await page.evaluate(() => document.activeElement.id), "name");
  assert.equal(await h.shown(page, "steam"), false);

  await page.fill("#name", "Ana");
  await page.fill("#mail", "  ana@example.com ");
  await page.click("#submit");
  await expect({
    heading: "Passwort wählen", submit: "Konto erstellen", toggle: "Zurück", rows: ["password-row", "repeat-row"],
    required: ["password", "repeat"], forgot: false,
    hint: "8 bis 128 Zeichen, mindestens eine Zahl und ein Sonderzeichen.",
    placeholder: "8–128 Zeichen, Zahl & Sonderzeichen", autocomplete: "new-password",
  });
  assert.equal(await page.evaluate(() => document.activeElement.id), "password");
  assert.deepEqual(await h.performs(page), ["initialize"], "the name step sends nothing");

  await page.click("#toggle");
  assert.equal((await formState(page)).heading, "Registrieren");
  assert.equal(await page.inputValue("#mail"), "ana@example.com", "the trimmed address is carried along");
  await page.click("#toggle");
  await expect(login);
  await page.click("#forgot");
  await expect({
    heading: "Passwort vergessen", submit: "Link anfordern", toggle: "Anmelden", rows: ["mail-row"],
    required: ["mail"], forgot: false, hint: null, placeholder: "", autocomplete: "current-password",
  });
  await page.click("#submit");
  const forgot = await h.call(page, "perform", "forgot");
  assert.deepEqual(forgot.args.action, { type: "forgot", email: "ana@example.com" });
  await h.settle(page, forgot, true, h.view({ steam: true, message: "Falls ein Konto besteht, erhältst du einen Link zum Zurücksetzen." }));
  await h.untilText(page, "auth-title", "Anmelden");

  await page.click("#steam");
  await h.answer(page, "perform", h.view({ steam: true }), "steam");
  await h.untilText(page, "auth-title", "Steam-Anmeldung");
  await expect({
    heading: "Steam-Anmeldung", submit: "Code bestätigen", toggle: "Anmelden", rows: ["code-row"], required: ["code"],
    forgot: false, hint: "Gib den einmaligen Code aus dem Browser ein.", placeholder: "", autocomplete: "current-password",
  });
});

test("resend: the unverified panel switches to the form and back", async () => {
  const unverified = h.view({ player: { ...h.PLAYER, verified: false } });
  const page = await h.boot(s, { view: unverified });
  assert.equal(await h.shown(page, "resend"), true);
  await page.click("#resend");
  await h.untilShown(page, "auth");
  assert.equal(await h.shown(page, "signed"), false);
  assert.deepEqual((await formState(page)).rows, ["mail-row"]);
  assert.equal((await formState(page)).heading, "E-Mail bestätigen");
  assert.equal(await h.text(page, "toggle"), "Zurück");
  assert.equal(await page.evaluate(() => document.activeElement.id), "mail");
  await page.fill("#mail", "ana@example.com");
  await page.click("#submit");
  const resend = await h.call(page, "perform", "resend");
  assert.deepEqual(resend.args.action, { type: "resend", email: "ana@example.com" });
  await h.settle(page, resend, true, { ...unverified, message: "Prüfe den Posteingang und deinen Spamordner." });
  await h.untilShown(page, "signed");
  assert.equal(await h.text(page, "message"), "Prüfe den Posteingang und deinen Spamordner.");
  await page.click("#resend");
  await page.click("#toggle");
  await h.untilShown(page, "signed");
});

test("submit checks: first failing field gets the focus and the message, nothing is sent", async () => {
  const cases = [
    // mode, fields, focused, message
    ["login", { mail: "", password: "x" }, "mail", "Bitte dieses Feld ausfüllen."],
    ["login", { mail: "ana.example.com", password: "x" }, "mail", "Bitte die E-Mail-Adresse prüfen."],
    ["login", { mail: "ana@", password: "x" }, "mail", "Bitte die E-Mail-Adresse prüfen."],
    ["login", { mail: "ana@example.com", password: "" }, "password", "Bitte dieses Feld ausfüllen."],
    ["register", { name: "", mail: "ana@example.com" }, "name", "Bitte dieses Feld ausfüllen."],
    ["register", { name: "   ", mail: "ana@example.com" }, "name", "Bitte einen Spielernamen wählen."],
    ["forgot", { mail: "nope" }, "mail", "Bitte die E-Mail-Adresse prüfen."],
  ];
  const page = await signedOut();
  for (const [mode, fields, focused, text] of cases) {
    await page.evaluate(() => document.getElementById("toggle").textContent !== "Registrieren" && document.getElementById("toggle").click());
    if (mode === "register") await page.click("#toggle");
    if (mode === "forgot") await page.click("#forgot");
    for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
    await page.click("#submit");
    await h.untilText(page, "message", text);
    assert.equal(await page.evaluate(() => document.activeElement.id), focused, `${mode} ${JSON.stringify(fields)}`);
    assert.equal(await page.evaluate(() => document.getElementById("message").classList.contains("error")), true);
    assert.equal((await formState(page)).heading, { login: "Anmelden", register: "Registrieren", forgot: "Passwort vergessen" }[mode]);
  }
  assert.deepEqual(await h.performs(page), ["initialize"]);
});

test("the password rule counts code points and needs a digit and a symbol", async () => {
  const surrogate = "\u{1F525}";
  const cases = [
    ["abcdefg1", false], // no symbol
    ["abcdefgh!", false], // no digit
    ["abcdef1!", true], // eight: six letters, a digit, an exclamation mark
    ["abcdefg1!", true], // seven letters, a digit, an exclamation mark
    ["ab1!", false], // too short
    [`${surrogate.repeat(6)}1!`, true], // eight code points, ten UTF-16 units
    [`${surrogate.repeat(5)}1!`, false], // seven code points, although twelve units
    [`${"a".repeat(125)}1!x`, true], // 128 code points
    [`${"a".repeat(126)}1!x`, false], // 129 code points
    [`${surrogate.repeat(126)}1!`, true], // 128 code points as 254 units
    ["abcdefg٣!", true], // an Arabic-Indic digit is a decimal digit
    ["abcdefg1€", true], // a currency sign is a symbol
    ["abcdefg1«", true], // quotation marks are punctuation
    ["abcdefg1 ", false], // a blank is neither
  ];
  const page = await signedOut();
  await page.click("#toggle");
  await page.fill("#name", " Ana ");
  await page.fill("#mail", "ana@example.com");
  await page.click("#marketing");
  await page.click("#submit");
  for (const [password, accepted] of cases) {
    await page.fill("#password", password);
    await page.fill("#repeat", password);
    await page.click("#submit");
    if (accepted) {
      const register = await h.call(page, "perform", "register");
      assert.deepEqual(register.args.action, {
        type: "register", email: "ana@example.com", password, displayName: "Ana", marketingOptIn: true,
      }, password);
      assert.deepEqual(Object.keys(register.args.action), ["type", "email", "password", "displayName", "marketingOptIn"],
        "the tag first, then the members in their declared order");
      await h.settle(page, register, true, h.view({ error: "Passwort mit 8–128 Zeichen, einer Zahl und einem Sonderzeichen wählen." }));
      await h.until(page, () => !document.getElementById("submit").disabled);
    } else {
      await h.untilText(page, "message", "Das Passwort braucht 8 bis 128 Zeichen, mindestens eine Zahl und ein Sonderzeichen.");
      assert.equal(await page.evaluate(() => document.activeElement.id), "password", password);
    }
    assert.equal((await formState(page)).heading, "Passwort wählen");
  }
  await page.fill("#password", "abcdefg1!");
  await page.fill("#repeat", "abcdefg1?");
  await page.click("#submit");
  await h.untilText(page, "message", "Die Passwörter stimmen nicht überein.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "repeat");
  assert.deepEqual((await h.performs(page)).filter((type) => type === "register").length, cases.filter((row) => row[1]).length);
});

test("the marketing choice survives create → register and is cleared by register → login", async () => {
  const page = await signedOut();
  await page.click("#toggle");
  await page.fill("#name", "Ana");
  await page.fill("#mail", "ana@example.com");
  await page.check("#marketing");
  await page.click("#submit");
  assert.equal(await page.isChecked("#marketing"), true, "kept into create");
  await page.click("#toggle");
  assert.equal(await page.isChecked("#marketing"), true, "kept back in register");
  assert.equal(await page.inputValue("#name"), "Ana");
  await page.click("#toggle");
  assert.equal((await formState(page)).heading, "Anmelden");
  await page.click("#toggle");
  assert.equal(await page.isChecked("#marketing"), false, "cleared by login");
});

test("login sends the trimmed address and the password as typed; reveal toggles the password", async () => {
  const page = await signedOut();
  await page.fill("#mail", " ana@example.com ");
  await page.fill("#password", " pass word ");
  const reveal = () => page.evaluate(() => {
    const button = document.getElementById("reveal");
    return [document.getElementById("password").type, button.title, button.getAttribute("aria-label"), button.getAttribute("aria-pressed")];
  });
  assert.deepEqual(await reveal(), ["password", "Passwort anzeigen", "Passwort anzeigen", "false"]);
  await page.click("#reveal");
  assert.deepEqual(await reveal(), ["text", "Passwort ausblenden", "Passwort ausblenden", "true"]);
  await page.click("#reveal");
  assert.deepEqual(await reveal(), ["password", "Passwort anzeigen", "Passwort anzeigen", "false"]);
  await page.press("#password", "Enter");
  const login = await h.call(page, "perform", "login");
  assert.deepEqual(login.args, { action: { type: "login", email: "ana@example.com", password: " pass word " }, language: "de" });
  assert.equal(await h.text(page, "submit-label"), "Bitte warten …");
  await page.press("#password", "Enter");
  await h.settle(page, login, true, h.view({ error: "E-Mail-Adresse oder Passwort ist falsch." }));
  await h.untilText(page, "submit-label", "Anmelden");
  assert.deepEqual(await h.performs(page), ["initialize", "login"]);
  assert.equal(await page.inputValue("#password"), "");
  assert.equal(await page.inputValue("#mail"), "ana@example.com");
});

test("inputs carry their length limits", async () => {
  const page = await signedOut();
  assert.deepEqual(await page.evaluate(() => ["name", "mail", "password", "repeat", "code"].map((id) => document.getElementById(id).maxLength)),
    [16, 254, 256, 256, 32]);
  await page.click("#toggle");
  await page.fill("#name", "");
  await page.type("#name", "x".repeat(20));
  assert.equal((await page.inputValue("#name")).length, 16);
});
