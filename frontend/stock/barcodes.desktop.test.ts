// The barcodes view in the real program window over the seeded demo, then the
// program alone printing the label sheet to PDF in English and in Khmer.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { attemptOf, DESKTOP_CASE_MS, expectDriverPassed, expectTools, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/barcodes_desktop.py", import.meta.url));
const PRINT_DRIVER = fileURLToPath(new URL("../test/desktop/barcodes_print_desktop.py", import.meta.url));
const PRINT_TOOLS = ["/usr/bin/pdffonts", "/usr/bin/pdftoppm", "/usr/bin/zbarimg"];

it("the owner gives Paracetamol its in-store code and queues three labels", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);

// WebKit prints nothing under WebDriver: the program runs alone, its page driven by a script file.
it.for(["en", "km"])(
  "the program prints three labels that zbarimg decodes (%s)",
  { timeout: DESKTOP_CASE_MS },
  async (lang, { task }) => {
    expectTools(PRINT_TOOLS);
    expectDriverPassed(await runOnSeededDemo(PRINT_DRIVER, ["--lang", lang, "--attempt", String(attemptOf(task))]));
  },
);
