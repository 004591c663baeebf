// The first seal of a large audit log: 200,000 unsealed rows (a log that
// predates the chain columns) sealed by sealAuditLog in runs of 5,000, through
// quenby-host and SQLCipher as on the desktop, and on the in-memory database
// of the browser demo. Then the full verification of the same chain.
// Run by bench/seal.sh; prints a small table, asserts nothing.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { DbAdapter } from "../frontend/data/adapter";
import { createBrowserAdapter } from "../frontend/data/browserAdapter";
import { createDesktopAdapter } from "../frontend/data/desktopAdapter";
import { migrate } from "../frontend/data/migrate";
import { sealAuditLog, verifyAuditLog } from "../frontend/ledger/auditChain";
import { startBenchHost } from "./host";
import { HOST_BIN } from "./paths";

const ROWS = Number(process.env.BENCH_SEAL_ROWS ?? 200_000);
const log = (s: string) => process.stderr.write(s + "\n");
const secs = (t0: number) => (performance.now() - t0) / 1000;

// Rows shaped like the page's own: a mix of actions, users and detail lengths.
async function fill(db: DbAdapter): Promise<void> {
  await migrate(db);
  await db.run(
    `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?)
     INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail)
     SELECT strftime('%Y-%m-%dT%H:%M:%fZ', '2021-01-01', '+' || (i * 7) || ' minutes'),
            1 + i % 4,
            CASE i % 5 WHEN 0 THEN 'SALE' WHEN 1 THEN 'LOGIN' WHEN 2 THEN 'RETURN' WHEN 3 THEN 'EXPENSE' ELSE 'ADJUST_STOCK' END,
            'sales', i, 'sale #' || i || ': ' || substr('Paracetamol 500 mg x 2, Amoxicillin 500 mg x 1, ORS x 3', 1, 20 + i % 37)
       FROM k`,
    [ROWS],
  );
}

async function measure(label: string, db: DbAdapter): Promise<string[]> {
  await fill(db);
  let t0 = performance.now();
  const sealed = await sealAuditLog(db);
  const seal = secs(t0);
  if (sealed.sealed !== ROWS) throw new Error(`${label}: sealed ${sealed.sealed} of ${ROWS}`);
  t0 = performance.now();
  const again = await sealAuditLog(db);
  const idle = secs(t0);
  t0 = performance.now();
  const check = await verifyAuditLog(db);
  const verify = secs(t0);
  if (!check.ok || check.sealed !== ROWS || again.sealed !== 0) throw new Error(`${label}: the chain did not verify`);
  const lines = [
    `| ${label} | first seal of ${ROWS.toLocaleString("en-US")} rows | ${seal.toFixed(2)} s | ${((seal / ROWS) * 1e6).toFixed(1)} µs/row |`,
    `| ${label} | seal run with nothing waiting | ${(idle * 1000).toFixed(1)} ms | |`,
    `| ${label} | full verification | ${verify.toFixed(2)} s | ${((verify / ROWS) * 1e6).toFixed(1)} µs/row |`,
  ];
  log(lines.join("\n"));
  return lines;
}

const out = ["| adapter | figure | time | per row |", "| --- | --- | --- | --- |"];
const home = mkdtempSync(join(tmpdir(), "quenby-seal-"));
try {
  log("sealing through quenby-host (SQLCipher)...");
  const host = startBenchHost({ bin: HOST_BIN, home });
  const desktop = await createDesktopAdapter(host.invoke);
  out.push(...(await measure("desktop (quenby-host)", desktop)));
  await desktop.close();
  await host.stop();
  log("sealing in the browser demo's in-memory database...");
  const browser = await createBrowserAdapter();
  out.push(...(await measure("browser (in memory)", browser)));
  await browser.close();
} finally {
  rmSync(home, { recursive: true, force: true });
}
console.log(out.join("\n"));
