// The audit log as a hash chain. Rows are inserted unhashed by every writer
// and sealed here afterwards; a drawer close stores the chain head in its
// cash session so the code in the paper cash book can be checked later.
import type { DbAdapter, SqlParam } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { sealCode } from "./sealCode";

export { sealCode };

/** Stands before the first row of every chain. Never change it: every hash depends on it. */
export const GENESIS_LABEL = "QUENBY-AUDIT-CHAIN-GENESIS-V01";

/** The columns of a row that go into its hash. */
export interface ChainRow {
  id: unknown;
  at: unknown;
  user_id: unknown;
  action: unknown;
  entity?: unknown;
  entity_id: unknown;
  detail?: unknown;
}

export interface SealResult {
  sealed: number;
  head: string | null;
  headId: number | null;
  entries: number;
}

export interface VerifyResult {
  ok: boolean;
  entries: number;
  sealed: number;
  unsealed: number;
  brokenAt: number | null;
  head: string | null;
  daysChecked: number;
  badDays: string[];
}

export interface RecentSeal {
  day: string;
  code: string;
  ok: boolean;
}

/** Rows per UPDATE statement (five parameters each). */
export const SEAL_BATCH = 250;
/** Rows per seal transaction, and per page read while verifying. */
export const SEAL_RUN = 5000;

const ROW_COLUMNS = "id, at, user_id, action, entity, entity_id, detail";

// Plain decimal without exponent, sign or leading zeros; anything that does not
// read as a whole number is null, so a stray text never shifts the chain.
function jsonId(value: unknown): string {
  if (typeof value === "bigint") return value.toString();
  if (typeof value === "number") {
    if (!Number.isInteger(value)) return "null";
    return Math.abs(value) < 1e21 ? String(value) : BigInt(value).toString();
  }
  if (typeof value === "string" && /^[0-9]+$/.test(value)) return value.replace(/^0+(?=[0-9])/, "");
  return "null";
}

const SHORT_ESCAPES: Record<string, string> = {
  '"': '\\"',
  "\\": "\\\\",
  "\b": "\\b",
  "\t": "\\t",
  "\n": "\\n",
  "\f": "\\f",
  "\r": "\\r",
};

// JSON.stringify would also escape lone surrogates; the chain writes them as
// they are (the UTF-8 encoder then turns each into U+FFFD).
function jsonString(text: string): string {
  return (
    '"' +
    text.replace(/["\\\u0000-\u001f]/g, (c) => SHORT_ESCAPES[c] ?? "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0")) +
    '"'
  );
}

function jsonText(value: unknown): string {
  return value === null || value === undefined ? "null" : jsonString(String(value));
}

/** The exact text a row's hash is taken of. */
export function hashedText(prev: string, row: ChainRow): string {
  return (
    "[" +
    [
      jsonString(prev),
      jsonId(row.id),
      jsonString(String(row.at)),
      jsonId(row.user_id),
      jsonString(String(row.action)),
      jsonText(row.entity),
      jsonId(row.entity_id),
      jsonText(row.detail),
    ].join(",") +
    "]"
  );
}

const encoder = new TextEncoder();

function hex(bytes: ArrayBuffer): string {
  let out = "";
  for (const b of new Uint8Array(bytes)) out += b.toString(16).padStart(2, "0");
  return out;
}

/** The row's chain hash from the chain value before it: 64 lower-case hex digits. */
export async function entryHash(prev: string, row: ChainRow): Promise<string> {
  return hex(await crypto.subtle.digest("SHA-256", encoder.encode(hashedText(prev, row))));
}

interface Hashed {
  id: number;
  prev: string;
  hash: string;
}

async function writeBatch(db: DbAdapter, batch: readonly Hashed[]): Promise<void> {
  const whens = batch.map(() => "WHEN ? THEN ?").join(" ");
  const sql =
    `UPDATE audit_log SET hash = CASE id ${whens} END, prev_hash = CASE id ${whens} END ` +
    `WHERE id IN (${batch.map(() => "?").join(",")}) AND hash IS NULL`;
  const params: SqlParam[] = [];
  for (const r of batch) params.push(r.id, r.hash);
  for (const r of batch) params.push(r.id, r.prev);
  for (const r of batch) params.push(r.id);
  await db.run(sql, params);
}

// One transaction: up to SEAL_RUN waiting rows after the last sealed one.
function sealRun(db: DbAdapter): Promise<SealResult> {
  return withTransaction(db, async () => {
    const last = await db.get<{ id: number; hash: string }>(
      "SELECT id, hash FROM audit_log WHERE hash IS NOT NULL ORDER BY id DESC LIMIT 1",
    );
    const rows = await db.all<ChainRow & { id: number }>(
      `SELECT ${ROW_COLUMNS} FROM audit_log WHERE id > ? AND hash IS NULL ORDER BY id LIMIT ${SEAL_RUN}`,
      [last?.id ?? 0],
    );
    let running = last?.hash ?? GENESIS_LABEL;
    const hashed: Hashed[] = [];
    for (const row of rows) {
      const hash = await entryHash(running, row);
      hashed.push({ id: Number(row.id), prev: running, hash });
      running = hash;
    }
    for (let i = 0; i < hashed.length; i += SEAL_BATCH) await writeBatch(db, hashed.slice(i, i + SEAL_BATCH));
    // Only the last run's count is answered; a full run skips the table scan.
    const count = rows.length < SEAL_RUN ? await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log") : undefined;
    const tip = hashed.at(-1);
    return {
      sealed: hashed.length,
      head: tip?.hash ?? last?.hash ?? null,
      headId: tip?.id ?? (last ? Number(last.id) : null),
      entries: Number(count?.n ?? 0),
    };
  });
}

/**
 * Hashes every unsealed row after the last sealed one. A long backlog goes in
 * runs of SEAL_RUN rows, each its own transaction, so other work gets its turn
 * between them; the chain is the same as in one run.
 */
export async function sealAuditLog(db: DbAdapter): Promise<SealResult> {
  let sealed = 0;
  for (;;) {
    const run = await sealRun(db);
    sealed += run.sealed;
    if (run.sealed < SEAL_RUN) return { ...run, sealed };
  }
}

/** Recomputes the whole chain page by page and checks every close seal; throws only for database errors. */
export async function verifyAuditLog(db: DbAdapter): Promise<VerifyResult> {
  let running = GENESIS_LABEL;
  let sealed = 0;
  let unsealed = 0;
  let entries = 0;
  let brokenAt: number | null = null;
  let lastId = 0;
  for (;;) {
    const page = await db.all<ChainRow & { id: number; prev_hash: string | null; hash: string | null }>(
      `SELECT ${ROW_COLUMNS}, prev_hash, hash FROM audit_log WHERE id > ? ORDER BY id LIMIT ${SEAL_RUN}`,
      [lastId],
    );
    if (page.length === 0) break;
    for (const row of page) {
      entries++;
      lastId = Number(row.id);
      if (brokenAt !== null) continue;
      if (row.hash === null || row.hash === undefined) {
        unsealed++;
        continue;
      }
      if (unsealed > 0 || row.prev_hash !== running || (await entryHash(running, row)) !== row.hash) {
        brokenAt = lastId;
        continue;
      }
      running = row.hash;
      sealed++;
    }
  }
  const sessions = await db.all<{ day: string; close_seal: string | null; close_seal_id: number; close_seal_hash: string }>(
    `SELECT day, close_seal, close_seal_id, close_seal_hash FROM cash_sessions
      WHERE close_seal_id IS NOT NULL AND close_seal_hash IS NOT NULL ORDER BY day`,
  );
  const badDays: string[] = [];
  for (const s of sessions) {
    const row = await db.get<{ hash: string | null }>("SELECT hash FROM audit_log WHERE id = ?", [s.close_seal_id]);
    if (!row || row.hash !== s.close_seal_hash || sealCode(s.close_seal_hash) !== s.close_seal) badDays.push(s.day);
  }
  return {
    ok: brokenAt === null && badDays.length === 0,
    entries,
    sealed,
    unsealed,
    brokenAt,
    head: sealed > 0 ? running : null,
    daysChecked: sessions.length,
    badDays,
  };
}

/** Seals, then stores the chain head in the cash session `key`; null (nothing stored) on an empty log. */
export async function sealForClose(db: DbAdapter, key: string): Promise<string | null> {
  const { head, headId } = await sealAuditLog(db);
  if (head === null || headId === null) return null;
  const code = sealCode(head);
  await withTransaction(db, () =>
    db.run("UPDATE cash_sessions SET close_seal = ?, close_seal_id = ?, close_seal_hash = ? WHERE day = ?", [
      code,
      headId,
      head,
      key,
    ]),
  );
  return code;
}

/** The last `n` sealed sessions, newest first, with the code their sealed row gives today. */
export async function recentSeals(db: DbAdapter, n = 14): Promise<RecentSeal[]> {
  const rows = await db.all<{ day: string; close_seal: string; close_seal_hash: string | null; chain_hash: string | null }>(
    `SELECT cs.day, cs.close_seal, cs.close_seal_hash, a.hash AS chain_hash
       FROM cash_sessions cs LEFT JOIN audit_log a ON a.id = cs.close_seal_id
      WHERE cs.close_seal IS NOT NULL ORDER BY cs.day DESC LIMIT ?`,
    [n],
  );
  return rows.map((r) => {
    const gone = r.chain_hash === null || r.chain_hash === undefined;
    return {
      day: r.day,
      code: gone ? "—" : sealCode(r.chain_hash as string),
      ok: !gone && r.chain_hash === r.close_seal_hash && sealCode(r.chain_hash as string) === r.close_seal,
    };
  });
}
