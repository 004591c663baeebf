// The receipt and a dispensing label printed by the real program window (no
// WebDriver: WebKit prints nothing from a page under automation): the PDF
// holds that document alone, with its Khmer face embedded.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, attemptOf, expectDriverPassed, expectTools, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/receipt_print_desktop.py", import.meta.url));
const PRINT_TOOLS = ["/usr/bin/pdftotext", "/usr/bin/pdffonts", "/usr/bin/pdftoppm"];

it.for([
  ["receipt", "en"],
  ["receipt", "km"],
  ["label", "km"],
])(
  "the program prints the %s alone, Khmer face embedded (%s)",
  { timeout: DESKTOP_CASE_MS },
  async ([what, lang], { task }) => {
    expectTools(PRINT_TOOLS);
    expectDriverPassed(await runOnSeededDemo(DRIVER, ["--what", what, "--lang", lang, "--attempt", String(attemptOf(task))]));
  },
);
