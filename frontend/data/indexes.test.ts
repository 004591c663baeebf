// The read indexes come with every start, and every check that guards a
// database file (the tamper checks at start, the backup's and the plain
// copy's checks, the restore check) takes a file that carries them.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { describeEachAdapter } from "../test/adapters";
import { hostUnavailable, startHost } from "../test/hostInvoke";
import { addProduct, addUser } from "../test/ledgerFixtures";
import type { DbAdapter } from "./adapter";
import { createDesktopAdapter } from "./desktopAdapter";
import { READ_INDEXES } from "./indexes";
import { migrate } from "./migrate";

const nameOf = (sql: string) => /EXISTS (\w+)/.exec(sql)![1];

const readIndexes = (db: DbAdapter) =>
  db
    .all<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'read\\_%' ESCAPE '\\' ORDER BY name")
    .then((rows) => rows.map((r) => r.name));

describeEachAdapter("read indexes", (suite) => {
  it("are made after the migrations, pass the next start's tamper checks, and come back when missing, with progress", async () => {
    const db = await suite.open();
    const first = await migrate(db);
    expect(first.applied.length).toBeGreaterThan(0);
    const all = READ_INDEXES.map(nameOf).sort();
    expect(await readIndexes(db)).toEqual(all);
    const rows = await db.all("SELECT id FROM schema_migrations");
    for (const name of all) {
      const flags = await db.get<{ unique: number }>(`SELECT "unique" FROM pragma_index_list((SELECT tbl_name FROM sqlite_master WHERE name = ?)) WHERE name = ?`, [name, name]);
      expect(flags?.unique).toBe(0);
    }

    // A file copied or restored from before they existed.
    await db.run(`DROP INDEX ${all[0]}`);
    await db.run(`DROP INDEX ${all[all.length - 1]}`);
    const heard: [number, number][] = [];
    const second = await migrate(db, { indexProgress: (made, total) => heard.push([made, total]) });
    expect(second.applied).toEqual([]);
    expect(await readIndexes(db)).toEqual(all);
    // Progress counts only the ones made; a start that makes none says nothing.
    expect(heard).toEqual([
      [0, 2],
      [1, 2],
      [2, 2],
    ]);
    heard.length = 0;
    await migrate(db, { indexProgress: (made, total) => heard.push([made, total]) });
    expect(heard).toEqual([]);
    expect(await db.all("SELECT id FROM schema_migrations")).toEqual(rows);
  });
});

const hostSkip = await hostUnavailable();

describe.skipIf(hostSkip !== undefined)(`a database carrying the read indexes${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("is backed up, copied plain and passes the restore check", async () => {
    const host = startHost();
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      await addProduct(db, { name: "Amoxicillin 250mg" });
      const owner = await addUser(db, { name: "Sophea", role: "owner", pin: "470261" });
      await host.invoke("owner_confirm", { userId: owner, pin: "470261" });

      const plainCopy = (await host.invoke("db_export_plain", { stamp: "2025-03-02-120000" })) as string;
      await host.invoke("db_backup", { name: "quenby-backup-2025-03-02-120000.db" });
      const backup = join(dirname(plainCopy), "backups", "quenby-backup-2025-03-02-120000.db");

      for (const file of [backup, plainCopy]) {
        const check = (await host.invoke("restore_stage", new Uint8Array(readFileSync(file)) as unknown as Record<string, unknown>)) as { ok: boolean; reason: string | null; products: number };
        expect({ file, ok: check.ok, reason: check.reason, products: check.products }).toEqual({ file, ok: true, reason: null, products: 1 });
      }
      await host.invoke("restore_cancel");
    } finally {
      await host.stop();
    }
  });
});
