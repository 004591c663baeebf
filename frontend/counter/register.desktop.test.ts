// The register in the real program window: the demo is seeded into a fresh
// encrypted data folder through quenby-host (the page's own seed over the
// desktop adapter), then register_desktop.py drives build/quenby-automation
// on that folder with WebKitWebDriver under Xvfb.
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
const DRIVER = fileURLToPath(new URL("./register_desktop.py", import.meta.url));
const missing = [PROGRAM, HOST_PATH, "/usr/bin/WebKitWebDriver", "/usr/bin/Xvfb"].filter((f) => !existsSync(f));

it.skipIf(missing.length > 0)("a scan in the program's window adds Ibuprofen at ≈ 3,700៛", async () => {
  const home = mkdtempSync(join(tmpdir(), "quenby-register-desktop-"));
  try {
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      expect(db.openInfo?.encrypted).toBe(true);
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
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}, 300_000);
