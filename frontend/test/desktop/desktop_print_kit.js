// Helpers for a page script run by quenby-automation --run-script (see
// desktop_print.py, which puts them and `const LANG` before the script).
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (fn, ms = 30000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + fn);
    await sleep(100);
  }
};
const find = (selector, text) =>
  [...document.querySelectorAll(selector)].find((e) => text === undefined || e.textContent.includes(text));
const click = async (selector, text) => (await until(() => find(selector, text))).click();

/** Accepts the terms when asked, signs `name` in on the pad and sets aside the dialogs that greet a session. */
async function signIn(name, pin) {
  await until(() => document.querySelector(".terms-screen, .user-tile"), 40000);
  if (document.querySelector(".terms-screen")) {
    document.querySelector(".terms-agree input").click();
    await sleep(100);
    document.querySelector(".terms-go").click();
  }
  await click(".user-tile", name);
  for (const d of pin) await click(`.pin-pad [aria-label="${d}"]`);
  await click(".pad-ok");
  await until(() => document.querySelector("nav.nav"));
  for (let i = 0; i < 3; i++) {
    await sleep(1500);
    if (!document.querySelector(".modal")) break;
    const later = find(".modal button", "Not now");
    if (later) {
      later.click();
      await sleep(300);
      // The owner's recovery-key gate postpones only once its risk is accepted.
      const ack = document.querySelector(".modal .recovery-ack input");
      if (ack) {
        ack.click();
        await sleep(100);
        await click(".modal .btn-danger", "Not now");
      }
    } else {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    }
  }
}
