// The products screens in the real program window over the seeded demo,
// driven by products_desktop.py, and the editor with a read held back by
// editor_desktop.py.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";
import { redPng } from "../test/pngFixture";

const DRIVER = fileURLToPath(new URL("../test/desktop/products_desktop.py", import.meta.url));
const EDITOR_DRIVER = fileURLToPath(new URL("../test/desktop/editor_desktop.py", import.meta.url));

it("adds a riel-priced medicine, a picture by send-keys, and the unit question declined in its dialog", async () => {
  const dir = mkdtempSync(join(tmpdir(), "quenby-picture-"));
  try {
    const picture = join(dir, "red.png");
    writeFileSync(picture, redPng(64, 48));
    const run = await runOnSeededDemo(DRIVER, ["--picture", picture]);
    expectDriverPassed(run);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}, DESKTOP_CASE_MS);

it("Save pressed the moment the editor offers it, its pack sizes landing between press and release, saves at 1280 and 900 px", async () => {
  expectDriverPassed(await runOnSeededDemo(EDITOR_DRIVER));
}, DESKTOP_CASE_MS);
