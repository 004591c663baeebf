// The backend's own read of what each CSV export writes, on one data home,
// for bench/exports.py: the export's statement whole, stepped to its end by
// the native tool (the SQL alone), and answered as rows by quenby-host's
// db_select (each row a JSON object, as the page's adapter receives them),
// timed from the request to the answer's last byte, which is counted but not
// parsed: ten years of lines make one answer longer than any text a reader
// holds. Beside them, the export's own reader in pieces through quenby-host,
// its CSV text received and written nowhere.
// Prints one JSON line: {kind: {rows, native_ms, host_ms, host_bytes, pieces_ms}}.
//   node build-bench/js/exportReads.mjs HOME KINDS REPEAT
import { spawn } from "node:child_process";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { ensureReadIndexes } from "../frontend/data/indexes";
import { localStamp } from "../frontend/data/openErrors";
import { PIECE_ROWS, readInPieces, wholeStatement, type ExportKind } from "../frontend/ledger/csv";
import { openApp, startBenchHost, tool } from "./host";
import { dbFileOf, folderOf, HOST_BIN } from "./paths";

const [home, kindList, repeatText] = process.argv.slice(2);
const kinds = kindList.split(",") as ExportKind[];
const repeat = Number(repeatText) || 3;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const EVERY_ROW = 9007199254740991;
// No bound: every row there is.
const unbounded = (sql: string) => sql.replace(/\?\d+/g, String(EVERY_ROW));

/** One db_select answered by a fresh quenby-host: ms from the request to the answer's end, and its bytes. */
function hostAnswer(sql: string): Promise<{ ms: number; bytes: number }> {
  const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state") };
  const child = spawn(HOST_BIN, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const send = (cmd: string, args: object) => child.stdin.write(JSON.stringify({ window: "main", cmd, args }) + "\n");
  return new Promise((resolve, reject) => {
    let opened = "";
    let t0 = -1;
    let bytes = 0;
    child.stdout.on("data", (chunk: Buffer) => {
      if (t0 < 0) {
        const at = chunk.indexOf(10);
        opened += chunk.subarray(0, at < 0 ? chunk.length : at).toString();
        if (at < 0) return;
        if (!opened.startsWith('{"ok"')) return reject(new Error(`quenby-host did not open the database: ${opened}`));
        // Opened: the read is timed from here.
        t0 = performance.now();
        send("db_select", { sql, params: [] });
        chunk = chunk.subarray(at + 1);
      }
      const end = chunk.indexOf(10);
      bytes += end < 0 ? chunk.length : end;
      if (end < 0) return;
      const ms = performance.now() - t0;
      child.stdout.removeAllListeners("data");
      child.stdout.resume();
      child.stdin.end();
      // Answered once it has let the database go.
      child.on("close", () => resolve({ ms, bytes }));
    });
    child.on("error", reject);
    child.on("close", () => t0 < 0 && reject(new Error("quenby-host ended before it answered")));
    send("db_open", { stamp: localStamp() });
  });
}

const out: Record<string, { rows: number; native_ms: number; host_ms: number; host_bytes: number; pieces_ms: number }> = {};
// The whole reads first, each by a host of its own: one program holds the database at a time.
for (const kind of kinds) {
  const sql = unbounded(wholeStatement(kind));
  const native: number[] = [];
  const answered: number[] = [];
  let rows = 0;
  let bytes = 0;
  for (let i = 0; i < repeat; i++) {
    const stepped = JSON.parse(tool(home, ["time", dbFileOf(home), folderOf(home), sql])) as { ms: number; rows: number };
    native.push(stepped.ms);
    rows = stepped.rows;
    const answer = await hostAnswer(sql);
    answered.push(answer.ms);
    bytes = answer.bytes;
  }
  out[kind] = { rows, native_ms: median(native), host_ms: median(answered), host_bytes: bytes, pieces_ms: 0 };
}
const host = startBenchHost({ bin: HOST_BIN, home });
const db = await openApp(host);
// The page makes these at its start; the pieces read along them.
await ensureReadIndexes(db);
for (const kind of kinds) {
  const pieces: number[] = [];
  for (let i = 0; i < repeat; i++) {
    const t = performance.now();
    let read = 0;
    await readInPieces(db, kind, (sql, params) => db.get(sql, params), PIECE_ROWS, undefined, (rows) => {
      read += rows;
    });
    pieces.push(performance.now() - t);
    if (read !== out[kind].rows) throw new Error(`${kind}: ${out[kind].rows} rows stepped, ${read} read in pieces`);
  }
  out[kind].pieces_ms = median(pieces);
}
await db.close();
await host.stop();
console.log(JSON.stringify(out));
