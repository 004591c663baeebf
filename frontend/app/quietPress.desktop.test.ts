// A press in the real program window on the seeded demo, with the scrollbars a
// person's start gets: the page draws nothing after a press that changes nothing,
// and every box that scrolls carries the page's own bar.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/quiet_press_desktop.py", import.meta.url));

it("a press that changes nothing leaves the page drawing nothing, in every view's scrolling boxes", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
