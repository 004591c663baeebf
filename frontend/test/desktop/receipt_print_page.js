// Run in the program's main window by quenby-automation --run-script: the demo
// cashier sells one Ibuprofen 400 mg for cash and prints the receipt, or with
// WHAT "label" its dispensing label (WebDriver cannot drive a print, so the
// page drives itself). The page's title tells how it went. Helpers, LANG and
// WHAT come from desktop_print.py.
(async () => {
  const key = (k) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  try {
    await signIn("Dara", "5678");
    if (LANG === "km") (await until(() => document.querySelectorAll(".lang-sw button")[1])).click();
    await until(() => document.querySelector(".pos .ptile"));
    // A scan: the keys come faster than anyone types.
    for (const ch of "8851234500031") key(ch);
    key("Enter");
    await until(() => document.querySelectorAll(".cart .cline").length === 1);
    await click(".paybar .btn-pri");
    await click(".modal .quick-amts button");
    await sleep(300);
    await click(".modal-foot .btn-pri");
    await until(() => document.querySelector(".modal .receipt"));
    await sleep(500);
    if (WHAT === "label") {
      await click(".receipt-labels button");
      const dialog = () => [...document.querySelectorAll(".modal")].at(-1);
      const print = await until(() => !dialog().querySelector(".receipt") && dialog().querySelector(".modal-foot .btn-pri:not([disabled])"));
      await sleep(300);
      // Said before the press: the print puts its own title on the page until it is done.
      document.title = "printing";
      print.click();
    } else {
      document.title = "printing";
      await click(".modal-foot .btn-out");
    }
  } catch (e) {
    document.title = "script failed: " + e.message;
  }
})();
