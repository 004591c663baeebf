// The start's backup and the close's backup against the real backend, in one
// minute: the close must still leave a backup holding the day's work.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../data/desktopAdapter";
import { setCommandSender, type CommandSender } from "../security/vault";
import { hostDataFolder, hostUnavailable, startHost } from "../test/hostInvoke";
import { addProduct, addUser } from "../test/ledgerFixtures";
import { bootDesktop } from "./boot";
import { backupRun, clearBackupRun, closeTimeBackup } from "./backupRuns";

const hostSkip = await hostUnavailable();

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setCommandSender(null);
  clearBackupRun();
  delete (globalThis as { window?: unknown }).window;
});

describe.skipIf(hostSkip !== undefined)(`the start and the close in one minute${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("leave the start's backup from before setup and the close's backup holding the day", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 2, 2, 9, 5, 10) });
    vi.stubGlobal("sessionStorage", { getItem: () => null, setItem: () => undefined, removeItem: () => undefined });
    const home = mkdtempSync(join(tmpdir(), "quenby-close-"));
    const host = startHost({}, home);
    try {
      // The window shell's folder commands, over the host's own data folder.
      const invoke: Invoke = async (name, args = {}) => {
        const a = args as Record<string, unknown>;
        switch (name) {
          case "plugin:path|resolve_directory":
            return hostDataFolder(home);
          case "plugin:path|join":
            return join(...(a.paths as string[]));
          case "plugin:fs|exists":
            return existsSync(String(a.path));
          case "plugin:fs|read_dir":
            return readdirSync(String(a.path)).map((n) => ({ name: n }));
        }
        return host.invoke(name, args);
      };
      setCommandSender(invoke as CommandSender);
      Object.defineProperty(globalThis, "window", { value: { __QUENBY__: { invoke, event: {} } }, configurable: true });

      const { db } = await bootDesktop(invoke);
      await addUser(db, { name: "Sophea", role: "owner", pin: "470261" });
      await addProduct(db, { name: "Amoxicillin 250mg" });
      await closeTimeBackup(db);
      expect(backupRun()).toMatchObject({ kind: "close", state: "done" });

      const folder = join(hostDataFolder(home), "backups");
      const names = readdirSync(folder).filter((n) => n.startsWith("quenby-backup-")).sort();
      expect(names).toEqual(["quenby-backup-2026-03-02-0905.db", "quenby-backup-2026-03-02-090510.db"]);
      const products = [];
      for (const name of names) {
        const check = (await host.invoke("restore_stage", new Uint8Array(readFileSync(join(folder, name))) as unknown as Record<string, unknown>)) as { ok: boolean; products: number };
        products.push([check.ok, check.products]);
      }
      expect(products).toEqual([
        [true, 0],
        [true, 1],
      ]);
      await host.invoke("restore_cancel");
    } finally {
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
