// A stock count in the real program window: the demo is seeded into a fresh
// encrypted data folder through quenby-host, then inventory_desktop.py drives
// build/quenby-automation on it with WebKitWebDriver under Xvfb and answers
// the count's cancel question with the alert commands.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { seedDemo } from "../ledger/seed";
import { HOST_PATH, startHost } from "../test/hostInvoke";

const ROOT = fileURLToPath(new URL("../..", import.meta.url));
const PROGRAM = process.env.QUENBY_AUTOMATION || join(ROOT, "build", "quenby-automation");
const DRIVER = fileURLToPath(new URL("./inventory_desktop.py", import.meta.url));
const missing = [PROGRAM, HOST_PATH, "/usr/bin/WebKitWebDriver", "/usr/bin/Xvfb"].filter((f) => !existsSync(f));

it.skipIf(missing.length > 0)("the count's cancel question is answered through the alert commands", async () => {
  const home = mkdtempSync(join(tmpdir(), "quenby-inventory-desktop-"));
  try {
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      await seedDemo(db);
      await db.close();
    } finally {
      await host.stop();
    }
    const run = await new Promise<{ code: number | null; out: string }>((done) => {
      const child = spawn("python3", [DRIVER, "--program", PROGRAM, "--home", home, "--screenshots", join(ROOT, "build", "screenshots")]);
      let out = "";
      child.stdout.on("data", (c) => (out += c));
      child.stderr.on("data", (c) => (out += c));
      child.on("close", (code) => done({ code, out }));
    });
    expect(run.out).not.toContain("FAIL");
    expect(run.code, run.out).toBe(0);
    // Both questions were asked and the count ended cancelled, as the window showed.
    const again = startHost({}, home);
    try {
      const db = await createDesktopAdapter(again.invoke);
      expect(await db.all("SELECT status FROM stock_counts")).toEqual([{ status: "cancelled" }]);
      await db.close();
    } finally {
      await again.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}, 300_000);
