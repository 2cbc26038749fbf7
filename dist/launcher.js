"use strict";

// The launcher page. Everything native goes through window.tarnwick (the
// shell's injected API); the page itself keeps only what it shows.
(() => {
  const api = window.tarnwick;
  const table = typeof english === "object" && english !== null ? english : {};
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const $ = (id) => document.getElementById(id);

  // ---- page state -------------------------------------------------------

  let view = null;
  let mode = "login";
  let action = "refresh";
  let pendingAction = "";
  let lastEmail = "";
  let lastProgress = null;
  let articles = [];
  let article = 0;
  let approval = null;
  let notice = "";
  let language = chooseLanguage();
  // Counts language changes, so a news reply asked for before any change is
  // dropped even when the language has been switched back since.
  let languageChanges = 0;
  let submitWaiting = false;
  let formReady = false;

  const WAIT_LABEL_TYPES = new Set(["login", "register", "forgot", "resend", "steamCode"]);
  const LOCKED_BUTTONS = ["submit", "status", "settings", "toggle", "action", "steam", "forgot", "retry", "privacy"];
  const STAGES = {
    check: "Dateien prüfen",
    download: "Herunterladen",
    verify: "Dateien prüfen",
    activate: "Installieren",
    start: "Spiel starten",
  };
  const CHANNELS = { alpha: "Alpha", internal: "Entwicklung", beta: "Beta", stable: "" };
  const FIELDS = ["name", "mail", "password", "repeat", "code"];
  const MODES = {
    login: { heading: "Anmelden", submit: "Anmelden", fields: ["mail", "password"] },
    register: { heading: "Registrieren", submit: "Weiter", fields: ["name", "mail"] },
    create: { heading: "Passwort wählen", submit: "Konto erstellen", fields: ["password", "repeat"] },
    forgot: { heading: "Passwort vergessen", submit: "Link anfordern", fields: ["mail"] },
    resend: { heading: "E-Mail bestätigen", submit: "Link anfordern", fields: ["mail"] },
    steamCode: { heading: "Steam-Anmeldung", submit: "Code bestätigen", fields: ["code"] },
  };
  const PASSWORD_RULE = "8 bis 128 Zeichen, mindestens eine Zahl und ein Sonderzeichen.";
  const CODE_HINT = "Gib den einmaligen Code aus dem Browser ein.";
  const START_FAILED =
    "Die Oberfläche konnte nicht vollständig geladen werden. Bitte das Setup erneut öffnen.";
  const CONFIRMATIONS = {
    "logout-all": {
      title: "Alle Geräte abmelden?",
      text: "Danach musst du dich auch hier erneut anmelden.",
      approve: "Abmelden",
      run: () => run("logout", { all: true }),
    },
    remove: {
      title: "Spiel deinstallieren?",
      text:
        "Die installierten Spieldateien und Downloads werden entfernt. Dein Konto, deine Einstellungen und der Launcher bleiben erhalten.",
      approve: "Entfernen",
      run: () => run("uninstall"),
    },
    reset: {
      title: "Einstellungen zurücksetzen?",
      text:
        "Das entfernt die lokalen Spieleinstellungen einschließlich gespeicherter Loadouts. Dies gilt für alle Spielversionen auf diesem Gerät.",
      approve: "Zurücksetzen",
      run: () => run("resetSettings"),
    },
  };

  const el = {};
  for (const id of [
    "panel", "welcome", "auth", "auth-title", "toggle", "form", "consent", "marketing", "privacy",
    "reveal", "hint", "forgot", "submit", "submit-label", "steam", "signed", "player", "headline",
    "description", "install-info", "size", "space", "directory", "directory-path", "action",
    "action-label", "resend", "transfer", "component", "stage", "auto-start", "bar", "rate", "amount",
    "transfer-buttons", "pause", "cancel", "message", "retry", "status", "status-label", "settings",
    "minimize", "maximize", "maximize-icon", "close", "edition", "test-info", "story", "dateline",
    "title", "summary", "controls", "prev", "next", "options", "game-window", "return-info",
    "language", "profile-section", "profile", "logout", "logout-all", "path", "choose", "repair",
    "reset", "remove", "app-version", "signature", "confirm", "confirm-title", "confirm-text",
    "approve", "approve-label", "article", "article-date", "article-title", "article-body",
    ...FIELDS,
  ]) {
    el[id] = $(id);
  }
  const rows = Object.fromEntries(FIELDS.map((id) => [id, $(`${id}-row`)]));
  const intro = {
    dateline: el.dateline.textContent.trim(),
    title: el.title.textContent.trim(),
    summary: el.summary.textContent.trim(),
  };

  // ---- languages --------------------------------------------------------

  function chooseLanguage() {
    let stored = null;
    try {
      stored = window.localStorage.getItem("language");
    } catch {
      stored = null;
    }
    if (stored === "de" || stored === "en") return stored;
    const preferred = String(navigator.language || "");
    return /^de(?:-|$)/i.test(preferred) ? "de" : "en";
  }

  function t(source, values) {
    const text = language === "en" && typeof source === "string" && hasOwn(table, source)
      ? table[source]
      : String(source ?? "");
    return text.replace(/\{([\p{L}\p{N}_]+)\}/gu, (whole, name) =>
      values && hasOwn(values, name) ? String(values[name]) : whole);
  }

  // The markup is captured once, before anything changes it, so each text
  // can be put back in either language later.
  const updaters = [];
  function captureMarkup() {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const source = node.nodeValue.trim();
      if (source && hasOwn(table, source)) {
        const target = node;
        updaters.push(() => {
          target.nodeValue = t(source);
        });
      }
    }
    const attributes = ["placeholder", "title", "aria-label"];
    for (const element of document.body.querySelectorAll("[placeholder], [title], [aria-label]")) {
      for (const name of attributes) {
        const source = element.getAttribute(name);
        if (source) updaters.push(() => element.setAttribute(name, t(source)));
      }
    }
  }

  function applyLanguage() {
    document.documentElement.lang = language;
    el.language.value = language;
    for (const update of updaters) update();
    formLabels();
    updateMaximizeButton();
    if (!el.welcome.hidden) return;
    render();
    el.message.textContent = t(notice);
  }

  function changeLanguage() {
    const chosen = el.language.value;
    if (chosen !== "de" && chosen !== "en") return;
    try {
      window.localStorage.setItem("language", chosen);
    } catch {
      // A page without storage still switches; it just forgets on restart.
    }
    language = chosen;
    languageChanges += 1;
    applyLanguage();
    articles = [];
    article = 0;
    showArticle();
    loadNews();
  }

  // ---- formatting and the message line ----------------------------------

  function bytes(n) {
    const value = Number(n) || 0;
    const format = (number, digits) =>
      new Intl.NumberFormat(language, { maximumFractionDigits: digits }).format(number);
    if (value >= 1e9) return `${format(value / 1e9, 2)} GB`;
    if (value >= 1e6) return `${format(value / 1e6, 1)} MB`;
    if (value >= 1e3) return `${format(value / 1e3, 0)} kB`;
    return `${format(value, 0)} B`;
  }

  function message(value, error = false, retry = false) {
    notice = typeof value === "string" ? value : "";
    el.message.textContent = t(notice);
    el.message.classList.toggle("error", Boolean(error));
    el.message.hidden = notice === "";
    el.retry.hidden = !retry;
    if (notice !== "") el.message.scrollIntoView({ block: "nearest" });
  }

  // ---- window buttons -----------------------------------------------------

  function currentWindow() {
    try {
      return api && typeof api.currentWindow === "function" ? api.currentWindow() : null;
    } catch {
      return null;
    }
  }
  const win = currentWindow();

  async function updateMaximizeButton() {
    let maximized = false;
    try {
      maximized = Boolean(win && (await win.isMaximized()));
    } catch {
      maximized = false;
    }
    const label = t(maximized ? "Wiederherstellen" : "Maximieren");
    el.maximize.title = label;
    el.maximize.setAttribute("aria-label", label);
    el["maximize-icon"].setAttribute("href", maximized ? "#icon-restore" : "#icon-square");
  }

  function windowCall(name) {
    if (!win || typeof win[name] !== "function") return;
    Promise.resolve()
      .then(() => win[name]())
      .catch(() => {});
  }

  // ---- keyboard focus -----------------------------------------------------

  // An action disables or hides the control that started it, which drops the
  // keyboard focus to the page, and the next Tab would go on from where that
  // control stood. The focus is owed to the control that now stands there:
  // the same control once it is usable again, else the first usable control
  // of the panel's section now shown.
  const STAND_INS = [["transfer", ["pause", "cancel"]], ["signed", ["action", "resend"]], ["auth", ["submit"]]];
  let focusOwed = null;

  function usable(node) {
    return Boolean(node) && node.isConnected && !node.disabled && node.checkVisibility();
  }

  function noteFocus() {
    const node = document.activeElement;
    if (node && node !== document.body) focusOwed = node;
  }

  function settleFocus() {
    if (!focusOwed) return;
    const active = document.activeElement;
    if (active && active !== document.body && active !== focusOwed && usable(active)) {
      // The focus has moved on by itself.
      focusOwed = null;
      return;
    }
    let target = usable(focusOwed) ? focusOwed : null;
    if (!target && el.panel.contains(focusOwed)) {
      const shown = STAND_INS.find(([section]) => !el[section].hidden);
      target = shown ? shown[1].map((id) => el[id]).find(usable) || null : null;
    }
    if (!target) return;
    if (active !== target) target.focus();
    if (document.activeElement === target) focusOwed = null;
  }

  // ---- running actions ----------------------------------------------------

  function setLocked(locked) {
    for (const id of LOCKED_BUTTONS) el[id].disabled = locked;
    if (!locked) el.action.disabled = action === "";
  }

  async function run(type, fields = {}) {
    if (pendingAction || !type) return false;
    pendingAction = type;
    lastProgress = null;
    noteFocus();
    el.panel.setAttribute("aria-busy", "true");
    setLocked(true);
    el.pause.disabled = false;
    el.cancel.disabled = false;
    message("");
    if (type === "install" || type === "repair") {
      progress({ component: view ? view.component : null, phase: "check", done: 0, total: 0, bytesPerSecond: 0 });
    }
    if (WAIT_LABEL_TYPES.has(type)) {
      submitWaiting = true;
      el["submit-label"].textContent = t("Bitte warten …");
    }

    let reply = null;
    try {
      try {
        reply = await api.invoke("perform", { action: { type, ...fields }, language });
        if (reply === null || typeof reply !== "object") throw "Der Vorgang wurde unterbrochen.";
      } catch (failure) {
        reply = null;
        render();
        message(typeof failure === "string" && failure !== "" ? failure : "Der Vorgang wurde unterbrochen.", true, true);
      }
      if (reply) {
        view = reply;
        applyReply(type, reply);
      }
    } finally {
      // Runs even when a reply could not be shown, so the page never stays locked.
      pendingAction = "";
      el.panel.setAttribute("aria-busy", "false");
      setLocked(false);
      submitWaiting = false;
      el["submit-label"].textContent = t(MODES[mode].submit);
      if (type !== "setGameWindow") {
        el.password.value = "";
        el.repeat.value = "";
        el.code.value = "";
      }
      settleFocus();
    }

    if (reply && !reply.exitForUpdate && reply.automatic && !reply.gameRunning
        && Number(reply.free) >= Number(reply.space)) {
      await run("install");
    }
    return true;
  }

  function applyReply(type, reply) {
    if (type === "register" && reply.error === "display_name_taken") {
      view = { ...reply, error: "Dieser Spielername ist bereits vergeben." };
      form("register", true);
      el.name.select();
    } else if (!reply.error && ["register", "forgot", "resend", "logout"].includes(type)) {
      if (type === "logout") {
        lastEmail = "";
        el.name.value = "";
      }
      form("login");
    } else if (type === "steam" && !reply.error) {
      form("steamCode", true);
    } else if (type === "steamCode" && reply.error) {
      form("login");
    }
    if (reply.exitForUpdate) return;
    render();
    const error = view.error;
    if (typeof error === "string" && error !== "") message(error, true, !view.online);
    else message(typeof view.message === "string" ? view.message : "");
  }

  // ---- progress -----------------------------------------------------------

  function progress(payload) {
    if (!pendingAction || payload === null || typeof payload !== "object") return;
    if (payload.phase === "check" && !(view && view.player)) return;
    if (lastProgress && payload.phase === lastProgress.phase && payload.component === lastProgress.component
        && Number(payload.done) < Number(lastProgress.done)) {
      return;
    }
    lastProgress = payload;
    showProgress(payload);
  }

  function showProgress(payload) {
    el.welcome.hidden = true;
    el.auth.hidden = true;
    el.signed.hidden = true;
    el.transfer.hidden = false;
    const phase = payload.phase;
    el.component.textContent = payload.component === "launcher" ? "Tarnwick Launcher" : "Tarnwick";
    el.stage.textContent = t(hasOwn(STAGES, phase) ? STAGES[phase] : "Wird vorbereitet");
    const stoppable = phase === "download" || phase === "verify";
    el["transfer-buttons"].hidden = !stoppable;
    el.pause.hidden = !stoppable;
    el.cancel.hidden = !stoppable;
    el["auto-start"].hidden = !(pendingAction === "play" && ["download", "verify", "activate"].includes(phase));
    const done = Number(payload.done) || 0;
    const total = Number(payload.total) || 0;
    const rate = Number(payload.bytesPerSecond) || 0;
    if (total > 0) {
      el.bar.value = Math.min(1, Math.max(0, done / total));
      el.amount.textContent = t("{size} übrig", { size: bytes(Math.max(0, total - done)) });
      el.rate.textContent = rate > 0 ? `${bytes(rate)}/s` : `${Math.floor((100 * done) / total)} %`;
    } else {
      el.bar.removeAttribute("value");
      el.rate.textContent = "";
      el.amount.textContent = "";
    }
    settleFocus();
  }

  function stopTransfer(cancel) {
    noteFocus();
    el.pause.disabled = true;
    el.cancel.disabled = true;
    el.stage.textContent = t(cancel ? "Wird abgebrochen …" : "Wird pausiert …");
    Promise.resolve()
      .then(() => api.invoke("stop", { cancel }))
      .catch(() => {});
  }

  function gameCheck() {
    if (view && view.gameRunning && !pendingAction && !document.querySelector("dialog[open]")) run("status");
  }

  // ---- the form -----------------------------------------------------------

  function formLabels() {
    const labels = MODES[mode];
    el["auth-title"].textContent = t(labels.heading);
    el["submit-label"].textContent = t(submitWaiting ? "Bitte warten …" : labels.submit);
    el.toggle.textContent = t(mode === "login" ? "Registrieren"
      : mode === "create" || mode === "resend" ? "Zurück" : "Anmelden");
    el.password.placeholder = mode === "create" ? t("8–128 Zeichen, Zahl & Sonderzeichen") : "";
    el.hint.textContent = t(mode === "create" ? PASSWORD_RULE : CODE_HINT);
    revealLabel();
  }

  function revealLabel() {
    const shown = el.password.type === "text";
    const label = t(shown ? "Passwort ausblenden" : "Passwort anzeigen");
    el.reveal.title = label;
    el.reveal.setAttribute("aria-label", label);
    el.reveal.setAttribute("aria-pressed", String(shown));
  }

  function form(next, focus = false) {
    const backToRegister = mode === "create" && next === "register";
    mode = next;
    formReady = true;
    el.password.type = "password";
    formLabels();
    const shown = new Set(MODES[mode].fields);
    for (const id of FIELDS) {
      const on = shown.has(id);
      rows[id].hidden = !on;
      el[id].required = on;
      el[id].disabled = !on;
    }
    el.mail.value = lastEmail;
    el.consent.hidden = mode !== "register";
    el.marketing.disabled = mode !== "register";
    if (!(mode === "create" || backToRegister)) el.marketing.checked = false;
    el.password.value = "";
    el.repeat.value = "";
    el.code.value = "";
    el.password.autocomplete = mode === "create" ? "new-password" : "current-password";
    if (mode === "create") el.password.setAttribute("aria-describedby", "hint");
    else el.password.removeAttribute("aria-describedby");
    el.forgot.hidden = mode !== "login";
    el.steam.hidden = !(mode === "login" && view && view.steam);
    el.hint.hidden = !(mode === "create" || mode === "steamCode");
    message("");
    if (focus) {
      const target = { register: "name", create: "password", steamCode: "code" }[mode] || "mail";
      el[target].focus();
    }
  }

  function rememberAddress() {
    lastEmail = el.mail.value.trim();
  }

  function fieldError(id) {
    const input = el[id];
    if (input.disabled) return "";
    const value = input.value;
    const missing = value === "" && input.required;
    const lengthBad = (input.maxLength >= 0 && value.length > input.maxLength)
      || (value !== "" && input.minLength > 0 && value.length < input.minLength);
    const typeBad = input.validity.typeMismatch || input.validity.badInput;
    if (!missing && !lengthBad && !typeBad && input.checkValidity()) return "";
    if (id === "mail" && !missing) return "Bitte die E-Mail-Adresse prüfen.";
    return "Bitte dieses Feld ausfüllen.";
  }

  function refuse(id, text) {
    el[id].focus();
    message(text, true);
  }

  function passwordAcceptable(password) {
    const length = [...password].length;
    return length >= 8 && length <= 128 && /\p{Nd}/u.test(password) && /[\p{P}\p{S}]/u.test(password);
  }

  function submitForm(event) {
    event.preventDefault();
    if (pendingAction) return;
    for (const id of FIELDS) {
      const problem = fieldError(id);
      if (problem) {
        refuse(id, problem);
        return;
      }
    }
    if (mode === "steamCode") {
      run("steamCode", { code: el.code.value });
      return;
    }
    rememberAddress();
    if (mode === "register") {
      if (el.name.value.trim() === "") refuse("name", "Bitte einen Spielernamen wählen.");
      else form("create", true);
      return;
    }
    const data = { email: lastEmail };
    if (mode === "login" || mode === "create") data.password = el.password.value;
    if (mode === "create") {
      if (!passwordAcceptable(data.password)) {
        refuse("password", "Das Passwort braucht 8 bis 128 Zeichen, mindestens eine Zahl und ein Sonderzeichen.");
        return;
      }
      if (el.repeat.value !== data.password) {
        refuse("repeat", "Die Passwörter stimmen nicht überein.");
        return;
      }
      data.displayName = el.name.value.trim();
      data.marketingOptIn = el.marketing.checked;
      run("register", data);
      return;
    }
    run(mode, data);
  }

  // ---- rendering a view ---------------------------------------------------

  function render() {
    el.welcome.hidden = true;
    el.transfer.hidden = true;
    const player = view && view.player ? view.player : null;
    el.auth.hidden = !(!player || mode === "resend");
    el.signed.hidden = !(player && mode !== "resend");

    let state = "ok";
    let label = "Server online";
    if (!view || !view.online) {
      state = "down";
      label = "Nicht verbunden";
    } else if (view.maintenance) {
      state = "maintenance";
      label = "Wartung";
    }
    el.status.dataset.state = state;
    el["status-label"].textContent = t(label);
    if (!view) return;

    const channel = hasOwn(CHANNELS, view.channel) ? CHANNELS[view.channel] : "";
    const channelLabel = channel ? t(channel) : "";
    el.edition.textContent = `${view.launcherVersion || ""} ${channelLabel}`.trim();
    el["test-info"].hidden = !view.publicTest;
    el.signature.hidden = !view.publicTest;

    el["game-window"].value = view.gameWindow;
    el["return-info"].textContent = t(view.gameWindow === "open"
      ? "Du kannst den Launcher jederzeit selbst minimieren."
      : "Nach Spielende öffnet sich der Launcher wieder.");
    el.steam.hidden = !(mode === "login" && view.steam);
    el["profile-section"].hidden = !(player || view.savedLogin);
    el["logout-all"].hidden = !player;
    if (player) {
      el.profile.textContent = player.verified
        ? player.displayName
        : `${player.displayName} · ${t("unbestätigt")}`;
      renderSigned(player);
    } else {
      el.profile.textContent = t("Gespeicherte Anmeldung");
    }
    el["app-version"].textContent = `Launcher ${view.launcherVersion || ""} ${channelLabel}`;
    el.path.textContent = view.directory || "";
    const installed = view.installed !== null && view.installed !== undefined;
    el.choose.hidden = installed;
    el.repair.hidden = !installed;
    el.remove.hidden = !installed;
    el.repair.disabled = Boolean(view.gameRunning || !player || !player.verified || !player.entitled);
    el.remove.disabled = Boolean(view.gameRunning);
    el.reset.disabled = Boolean(view.gameRunning);
  }

  function renderSigned(player) {
    el.player.textContent = t("Hallo, {name}", { name: player.displayName });
    el["install-info"].hidden = true;
    el.resend.hidden = true;
    let heading = "Tarnwick";
    let description = "";
    let button = "Erneut prüfen";
    let next = "refresh";
    const planned = view.component === "game" || view.component === "launcher";
    if (view.gameRunning) {
      heading = "Im Spiel";
      description = t("Updates starten erst, wenn du das Spiel beendet hast.");
      button = "Spiel läuft";
      next = "";
    } else if (!player.verified) {
      heading = "E-Mail bestätigen";
      description = t("Öffne den Bestätigungslink in deinem Postfach und prüfe hier den Zugang erneut.");
      el.resend.hidden = false;
    } else if (!player.entitled) {
      heading = "Kein Spielzugang";
      description = t("Prüfe deinen Kontostatus oder wende dich an den Support.");
    } else if (planned) {
      const launcher = view.component === "launcher";
      const hasGame = view.installed !== null && view.installed !== undefined;
      heading = launcher ? "Launcher-Update" : hasGame ? "Spielupdate" : "Spiel installieren";
      description = `${launcher ? "Launcher " : "Tarnwick "}${view.target ?? ""}`;
      if (Number(view.free) < Number(view.space)) {
        description += ` · ${t("{size} Platz benötigt", { size: bytes(view.space) })}`;
      }
      if (view.paused) description += ` · ${t("Pausiert")}`;
      button = view.paused ? "Fortsetzen" : launcher || hasGame ? "Aktualisieren" : "Installieren";
      next = "install";
      el["install-info"].hidden = false;
      el.size.textContent = bytes(view.download);
      el.space.textContent = bytes(view.free);
      el.directory.hidden = launcher || hasGame;
      el["directory-path"].textContent = view.directory || "";
      el.directory.title = view.directory || "";
    } else if (view.maintenance) {
      heading = "Wartungsarbeiten";
      description = t("Neue Partien sind vorübergehend gesperrt.");
    } else if (view.gameReady) {
      heading = "Bereit zum Spielen";
      description = t("Tarnwick {version} ist installiert.", { version: view.installed ?? "" });
      button = "Spielen";
      next = "play";
    } else {
      heading = "Update prüfen";
      description = t("Für den Spielstart wird eine aktuelle Freigabe benötigt.");
    }
    el.headline.textContent = t(heading);
    el.description.textContent = description;
    el["action-label"].textContent = t(button);
    action = next;
    el.action.disabled = action === "" || pendingAction !== "";
  }

  // ---- dialogs --------------------------------------------------------------

  function openDialog(dialog) {
    if (!dialog.open) dialog.showModal();
  }

  function closeDialog(dialog) {
    if (dialog && dialog.open) dialog.close();
  }

  function ask(row) {
    const confirmation = CONFIRMATIONS[row];
    closeDialog(el.options);
    el["confirm-title"].textContent = t(confirmation.title);
    el["confirm-text"].textContent = t(confirmation.text);
    el["approve-label"].textContent = t(confirmation.approve);
    approval = confirmation.run;
    openDialog(el.confirm);
  }

  async function changeGameWindow() {
    const select = el["game-window"];
    noteFocus();
    select.disabled = true;
    const ran = await run("setGameWindow", { mode: select.value });
    select.disabled = false;
    settleFocus();
    if (!ran) {
      if (view) select.value = view.gameWindow;
      return;
    }
    if (!el.message.hidden) closeDialog(el.options);
  }

  // ---- news -----------------------------------------------------------------

  function newsDate(time) {
    const date = new Date(Number(time));
    if (Number.isNaN(date.getTime())) return "";
    return date.toLocaleDateString(language, { day: "numeric", month: "long", year: "numeric" });
  }

  function showArticle() {
    const item = articles[article];
    if (!item) {
      el.dateline.textContent = t(intro.dateline);
      el.title.textContent = t(intro.title);
      el.summary.textContent = t(intro.summary);
      el.story.disabled = true;
      el.controls.hidden = true;
      return;
    }
    const date = newsDate(item.publishedAt);
    const title = String(item.title ?? "");
    const body = String(item.body ?? "");
    el.dateline.textContent = date ? `${t("Neuigkeiten")} · ${date}` : t("Neuigkeiten");
    el.title.textContent = title;
    el.summary.textContent = body;
    el["article-date"].textContent = date;
    el["article-title"].textContent = title;
    el["article-body"].textContent = body;
    el.story.disabled = false;
    el.controls.hidden = articles.length <= 1;
  }

  function stepArticle(step) {
    if (articles.length === 0) return;
    article = (article + step + articles.length) % articles.length;
    showArticle();
  }

  async function loadNews() {
    const asked = languageChanges;
    let items;
    try {
      items = await api.invoke("news", { language });
    } catch {
      return;
    }
    if (asked !== languageChanges) return;
    if (!Array.isArray(items) || items.length === 0) return;
    articles = items.filter((item) => item !== null && typeof item === "object");
    article = 0;
    showArticle();
  }

  function reconnect() {
    loadNews();
    run("refresh");
  }

  // ---- wiring ---------------------------------------------------------------

  function wire() {
    el.form.addEventListener("submit", submitForm);
    el.toggle.addEventListener("click", () => {
      rememberAddress();
      form(mode === "login" || mode === "create" ? "register" : "login", true);
      if (view && view.player) render();
    });
    el.forgot.addEventListener("click", () => {
      rememberAddress();
      form("forgot", true);
    });
    el.resend.addEventListener("click", () => {
      form("resend");
      render();
      el.mail.focus();
    });
    el.reveal.addEventListener("click", () => {
      el.password.type = el.password.type === "password" ? "text" : "password";
      revealLabel();
    });
    el.steam.addEventListener("click", () => run("steam"));
    el.privacy.addEventListener("click", () => run("privacy"));
    el.action.addEventListener("click", () => run(action));
    el.directory.addEventListener("click", () => run("chooseFolder"));
    el.pause.addEventListener("click", () => stopTransfer(false));
    el.cancel.addEventListener("click", () => stopTransfer(true));
    el.status.addEventListener("click", reconnect);
    el.retry.addEventListener("click", reconnect);
    el.settings.addEventListener("click", () => openDialog(el.options));
    el.minimize.addEventListener("click", () => windowCall("minimize"));
    el.maximize.addEventListener("click", () => windowCall("toggleMaximize"));
    el.close.addEventListener("click", () => windowCall("close"));
    el.prev.addEventListener("click", () => stepArticle(-1));
    el.next.addEventListener("click", () => stepArticle(1));
    el.story.addEventListener("click", () => {
      if (articles[article]) openDialog(el.article);
    });
    el["game-window"].addEventListener("change", changeGameWindow);
    el.language.addEventListener("change", changeLanguage);
    el.logout.addEventListener("click", () => {
      closeDialog(el.options);
      run("logout", { all: false });
    });
    for (const row of Object.keys(CONFIRMATIONS)) el[row].addEventListener("click", () => ask(row));
    el.approve.addEventListener("click", () => {
      const followUp = approval;
      approval = null;
      closeDialog(el.confirm);
      if (followUp) followUp();
    });
    el.confirm.addEventListener("close", () => {
      approval = null;
    });
    for (const button of document.querySelectorAll("dialog [data-action]")) {
      button.addEventListener("click", () => {
        closeDialog(button.closest("dialog"));
        run(button.dataset.action);
      });
    }
    for (const button of document.querySelectorAll("[data-close]")) {
      button.addEventListener("click", () => closeDialog(button.closest("dialog")));
    }
    if (win && typeof win.onResized === "function") {
      try {
        win.onResized(() => updateMaximizeButton());
      } catch {
        // Without resize events the button keeps its last state.
      }
    }
  }

  async function start() {
    captureMarkup();
    wire();
    applyLanguage();
    try {
      await api.invoke("ready");
      await api.listen("progress", (payload) => progress(payload));
      await api.listen("game-exited", () => gameCheck());
      loadNews();
      form("login");
      await run("initialize");
    } catch {
      if (!formReady) form("login");
      render();
      message(START_FAILED, true, true);
    }
    window.setInterval(gameCheck, 4000);
  }

  start();
})();
