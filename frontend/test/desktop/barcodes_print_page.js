// Run in the program's main window by quenby-automation --run-script: the demo
// owner gives Paracetamol 500 mg its in-store code, queues three of its labels
// and prints the sheet (WebDriver cannot drive a print, so the page drives
// itself). The page's title tells how it went. Helpers and LANG come from
// desktop_print.py.
(async () => {
  const row = () =>
    [...document.querySelectorAll(".bc-tbl tbody tr")].find((tr) => tr.querySelector("b")?.textContent === "Paracetamol 500 mg");
  try {
    await signIn("Sophea", "1234");
    await click('nav.nav button[aria-label="Barcodes"]');
    if (LANG === "km") (await until(() => document.querySelectorAll(".lang-sw button")[1])).click();
    await until(() => row());
    row().querySelector("button").click();
    await until(() => row()?.querySelector(".mono")?.textContent === "2000000000015");
    for (let i = 0; i < 3; i++) {
      row().querySelector("button").click();
      await sleep(150);
    }
    await until(() => document.querySelectorAll(".print-sheet .bc-label").length === 3);
    await sleep(500);
    // Said before the press: the print puts its own title on the page until it is done.
    document.title = "printing";
    await click(".bc-print");
  } catch (e) {
    document.title = "script failed: " + e.message;
  }
})();
