// The start's integrity check against the real backend: its reports reach
// the start screen's line in order, as a share that only grows and stays
// under the whole while the check runs, and the line goes when the check ends.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { hostDataFolder, hostUnavailable, shellOverHost, startHost } from "../test/hostInvoke";
import { addProduct } from "../test/ledgerFixtures";
import { bootDesktop, bootStep, type BootStep } from "./boot";

const hostSkip = await hostUnavailable();

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
  bootStep.set(null);
});

describe.skipIf(hostSkip !== undefined)(`the start's check on the real backend${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("shows its words at once, then a share growing in order, and ends with the check", async () => {
    const home = mkdtempSync(join(tmpdir(), "quenby-check-"));
    let host = startHost({}, home);
    try {
      // A shop of a few hundred pages.
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      for (let i = 0; i < 300; i++) await addProduct(db, { name: `Medicine ${i} ${"x".repeat(200)}` });
      await db.close();
      await host.stop();

      // The check reports every 16 of its steps, each one sent.
      host = startHost({}, home, ["--check-reports=16,0"]);
      const invoke = shellOverHost(host, hostDataFolder(home));
      // The day's backup behind the start looks at its folder before and after
      // writing its file, and asks nothing more: it must end before the backend does.
      let folderLooks = 0;
      const shell = (globalThis as unknown as { window: { __QUENBY__: { invoke: typeof invoke } } }).window.__QUENBY__;
      shell.invoke = (name, args) => {
        if (name === "plugin:fs|exists") folderLooks += 1;
        return invoke(name, args);
      };
      const seen: BootStep[] = [];
      const stop = bootStep.subscribe(() => seen.push(bootStep.get()));
      try {
        await bootDesktop(invoke);
      } finally {
        stop();
      }

      const lastCheck = seen.map((s) => s?.step).lastIndexOf("check");
      const checks = seen.slice(0, lastCheck + 1);
      expect(checks.every((s) => s?.step === "check")).toBe(true);
      // The words come before any report.
      expect(checks[0]).toEqual({ step: "check", share: null });
      const shares = checks.slice(1).map((s) => (s?.step === "check" ? s.share : null));
      expect(shares.length).toBeGreaterThan(10);
      for (let i = 1; i < shares.length; i++) expect(shares[i]!).toBeGreaterThan(shares[i - 1]!);
      // Under the whole until the backend's last report, which is the whole.
      expect(shares.slice(0, -1).every((s) => s! < 1)).toBe(true);
      expect(shares.at(-1)).toBe(1);
      // The line went with the check: what follows it is not the check.
      expect(seen.slice(lastCheck + 1)).not.toContainEqual(expect.objectContaining({ step: "check" }));
      expect(seen[lastCheck + 1]).toBeNull();
      expect(bootStep.get()?.step).not.toBe("check");
      await vi.waitFor(() => expect(folderLooks).toBe(2), { timeout: 60_000 });
    } finally {
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }
  }, 120_000);
});
