// A full disk under the real backend. SQLite rolls a transaction back by itself
// when a write finds no room, so the page's own ROLLBACK finds none: the sale
// must still fail with the full disk, leave nothing behind, and go through once
// there is room again.
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { MIGRATIONS } from "../data/migrations";
import { migrate } from "../data/migrate";
import { buildAtMigration } from "../test/db";
import { hostUnavailable, startHost, type HostProcess } from "../test/hostInvoke";
import { addBatch, addProduct, addUser, openDrawerRow } from "../test/ledgerFixtures";
import { recordSale } from "./sales";

const hostSkip = await hostUnavailable();

/** Why a small tmpfs cannot be mounted here (it needs root or CAP_SYS_ADMIN), or undefined. */
function mountUnavailable(): string | undefined {
  const dir = mkdtempSync(join(tmpdir(), "quenby-mount-probe-"));
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=64k", "tmpfs", dir], { stdio: "pipe" });
    execFileSync("umount", [dir], { stdio: "pipe" });
    return undefined;
  } catch (e) {
    const text = e instanceof Error && "stderr" in e ? String((e as { stderr: unknown }).stderr).trim() : String(e);
    return `a small tmpfs cannot be mounted here (${text || "mount failed"}); run as root to cover a real full disk`;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const skip = hostSkip ?? mountUnavailable();

/** Writes to `path` until the file system has no room left. */
function fillUp(path: string): void {
  const fd = openSync(path, "w");
  const chunk = Buffer.alloc(64 * 1024, 1);
  try {
    for (;;) writeSync(fd, chunk);
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== "ENOSPC") throw e;
  } finally {
    closeSync(fd);
  }
}

/**
 * A data folder on its own small tmpfs: `prepare` runs on a first start, then
 * the backend starts again (so its write-ahead log begins empty and any write
 * must grow it), the disk is filled, and `full` runs with the filler's path.
 */
async function onFullDisk(
  prepare: (db: DbAdapter) => Promise<void>,
  full: (db: DbAdapter, filler: string) => Promise<void>,
): Promise<void> {
  const home = mkdtempSync(join(tmpdir(), "quenby-full-"));
  const data = join(home, "data");
  mkdirSync(data);
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=16m", "tmpfs", data]);
  let host: HostProcess | undefined;
  try {
    host = startHost({}, home);
    const first = await createDesktopAdapter(host.invoke);
    await prepare(first);
    await first.close();
    await host.stop();

    host = startHost({}, home);
    const db = await createDesktopAdapter(host.invoke);
    const filler = join(data, "filler");
    fillUp(filler);
    await full(db, filler);
  } finally {
    await host?.stop();
    execFileSync("umount", ["-l", data]);
    rmSync(home, { recursive: true, force: true });
  }
}

const count = async (db: DbAdapter, table: string) =>
  (await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n;

describe.skipIf(skip !== undefined)(`a full disk under the real backend${skip ? ` [skipped: ${skip}]` : ""}`, () => {
  it("a sale fails with the full disk, not the ROLLBACK, leaves nothing, and goes through once there is room", async () => {
    let sale!: Parameters<typeof recordSale>[1];
    let batch = 0;
    await onFullDisk(
      async (db) => {
        await migrate(db);
        const cashier = await addUser(db, { name: "Dara", role: "cashier" });
        const product = await addProduct(db, { priceCents: 90 });
        batch = await addBatch(db, { productId: product, qty: 5 });
        await openDrawerRow(db);
        sale = { lines: [{ productId: product, uomId: null, qty: 2, unitPriceCents: 90 }], method: "cashUSD", khrRate: 4100, userId: cashier };
      },
      async (db, filler) => {
        await expect(recordSale(db, sale)).rejects.toThrow(/^database or disk is full$/);
        expect(await count(db, "sales")).toBe(0);
        expect(await count(db, "audit_log")).toBe(0);
        expect((await db.get<{ q: number }>("SELECT qty_remaining AS q FROM product_batches WHERE id = ?", [batch]))!.q).toBe(5);

        rmSync(filler);
        await recordSale(db, sale);
        expect(await count(db, "sales")).toBe(1);
      },
    );
  });

  it("a migration fails with the full disk and leaves the database at the migration before", async () => {
    const last = MIGRATIONS.at(-1)!;
    await onFullDisk(
      (db) => buildAtMigration(db, MIGRATIONS.length - 1),
      async (db) => {
        await expect(migrate(db)).rejects.toThrow(`migration ${last.id} (${last.name}) failed: database or disk is full`);
        const ids = await db.all<{ id: number }>("SELECT id FROM schema_migrations");
        expect(ids).toHaveLength(MIGRATIONS.length - 1);
      },
    );
  });
});
