// The shell's files for the CSV exports, as the tests of the exports and of
// the close that waits for them meet it.
import { expect } from "vitest";
import type { DbAdapter, Row, SqlParam } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";

/**
 * The shell's path and file operations over an in-memory data folder
 * "/data", its selects written into a file answered by `db`, failing where
 * asked: the n-th piece written to an open file, the open, or the rename
 * (each with the shell's own kind of text).
 */
export function standInShell(
  db: DbAdapter,
  o: { refuseOpen?: boolean; failWrite?: number; holdWrite?: { at: number; reached(): void; until: Promise<void> }; failRename?: boolean } = {},
) {
  const folders = new Set<string>(["/data"]);
  const files = new Map<string, Uint8Array>();
  const open = new Map<number, string>();
  const calls: string[] = [];
  let rids = 0;
  let writes = 0;
  const append = (path: string, bytes: Uint8Array) => {
    const before = files.get(path)!;
    const both = new Uint8Array(before.length + bytes.length);
    both.set(before);
    both.set(bytes, before.length);
    files.set(path, both);
  };
  const write = async (rid: unknown, text: string) => {
    const at = open.get(rid as number);
    if (at === undefined) throw `resource id ${String(rid)} is invalid`;
    if (++writes === o.failWrite) throw `writing ${at}: No space left on device`;
    if (writes === o.holdWrite?.at) {
      o.holdWrite.reached();
      await o.holdWrite.until;
    }
    // Sent as text, written as UTF-8, as the shell does.
    append(at, new TextEncoder().encode(text));
  };
  const invoke: Invoke = async (name, args = {}) => {
    calls.push(name);
    const path = args.path as string;
    switch (name) {
      case "plugin:path|resolve_directory":
        if (args.directory !== "AppData") throw `the folder ${String(args.directory)} is not available`;
        return "/data";
      case "plugin:path|join":
        return (args.paths as string[]).join("/");
      case "plugin:fs|exists":
        return folders.has(path) || files.has(path);
      case "plugin:fs|mkdir":
        if ((args.options as { recursive?: boolean } | undefined)?.recursive !== true) throw "mkdir without parents";
        folders.add(path);
        return null;
      case "plugin:fs|open": {
        // The shell answers failures as texts.
        if (o.refuseOpen) throw `forbidden path: ${path}`;
        if (!folders.has(path.slice(0, path.lastIndexOf("/")))) throw `no such folder for ${path}`;
        expect(args.options).toEqual({ write: true, create: true, truncate: true });
        files.set(path, new Uint8Array());
        open.set(++rids, path);
        return rids;
      }
      case "plugin:fs|write": {
        await write(args.rid, args.data as string);
        return null;
      }
      case "plugin:fs|write_select": {
        if (!open.has(args.rid as number)) throw `resource id ${String(args.rid)} is invalid`;
        const row = await db.get<Row>(args.sql as string, args.params as SqlParam[]);
        if (!row) return null;
        const { [args.column as string]: lines, ...rest } = row;
        if (typeof lines === "string") await write(args.rid, lines);
        return rest;
      }
      case "plugin:resources|close":
        if (!open.delete(args.rid as number)) throw `resource id ${String(args.rid)} is invalid`;
        return null;
      case "plugin:fs|rename": {
        const [from, to] = [args.oldPath as string, args.newPath as string];
        if (o.failRename) throw `renaming ${from}: No space left on device`;
        if (!files.has(from)) throw `renaming ${from}: No such file or directory`;
        files.set(to, files.get(from)!);
        files.delete(from);
        return null;
      }
      case "plugin:fs|remove":
        if (!files.delete(path)) throw `removing ${path}: No such file or directory`;
        return null;
    }
    throw `${name} is not available on this platform`;
  };
  return { invoke, files, calls, open };
}
