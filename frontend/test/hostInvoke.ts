// Drives the real backend through build/quenby-host: one JSON request per
// line on its standard input, one answer per line back, in request order;
// the events the backend sends the page, once listened to, come as lines of
// their own between the answers, as the window shell delivers them.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import type { Invoke } from "../data/desktopAdapter";
import type { ShellEvent } from "../shell/shellBridge";

export const HOST_PATH = process.env.QUENBY_HOST || fileURLToPath(new URL("../../build/quenby-host", import.meta.url));

export interface HostProcess {
  invoke: Invoke;
  /** The window shell's `event.listen` over the host: the answer ends the listening. */
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => unknown): Promise<() => Promise<unknown>>;
  /** The process id, for a test that kills it. */
  pid: number;
  /** Ends the process and removes its data and state folders (unless the caller gave them). */
  stop(): Promise<void>;
}

/**
 * A fresh quenby-host whose data and state folders are new temporary ones,
 * or "data" and "state" inside `keptHome`, which outlives it;
 * `extraEnv` adds to its environment (such as a keys configuration file),
 * `args` to its command line.
 */
export function startHost(extraEnv: Record<string, string> = {}, keptHome?: string, args: string[] = []): HostProcess {
  const home = keptHome ?? mkdtempSync(join(tmpdir(), "quenby-host-"));
  const child: ChildProcessWithoutNullStreams = spawn(HOST_PATH, args, {
    env: { ...process.env, ...extraEnv, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state") },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const waiting: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  let ended: Error | undefined;
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));

  const handlers = new Map<number, { event: string; handler: (e: ShellEvent) => unknown }>();
  let nextHandler = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line) as { ok?: unknown; err?: string; event?: string; payload?: unknown };
    if (typeof answer.event === "string") {
      for (const h of [...handlers.values()]) if (h.event === answer.event) h.handler({ event: answer.event, payload: answer.payload });
      return;
    }
    const pending = waiting.shift();
    if (!pending) return;
    // The shell rejects with the backend's text, not an error object.
    if ("err" in answer) pending.reject(answer.err);
    else pending.resolve(answer.ok);
  });
  const exited = new Promise<void>((done) =>
    child.on("close", (code) => {
      ended = new Error(`quenby-host ended (code ${code}): ${stderr.trim()}`);
      for (const p of waiting.splice(0)) p.reject(ended);
      done();
    }),
  );
  child.on("error", (e) => {
    ended = e;
  });
  // A write to a host that was killed fails with EPIPE before "close" comes;
  // "close" answers every waiting call.
  child.stdin.on("error", () => {});

  const invoke: Invoke = (name, args) =>
    new Promise((resolve, reject) => {
      if (ended) return reject(ended);
      waiting.push({ resolve, reject });
      // Raw bytes (a file to restore) travel as the host's base64 `bytes` field.
      const request =
        args === undefined
          ? { window: "main", cmd: name }
          : (args as unknown) instanceof Uint8Array
            ? { window: "main", cmd: name, bytes: Buffer.from(args as unknown as Uint8Array).toString("base64") }
            : { window: "main", cmd: name, args };
      child.stdin.write(JSON.stringify(request) + "\n");
    });

  return {
    invoke,
    async listen(event, handler) {
      const id = nextHandler++;
      handlers.set(id, { event, handler: handler as (e: ShellEvent) => unknown });
      await invoke("plugin:event|listen", { event, handler: id });
      return () => {
        handlers.delete(id);
        return invoke("plugin:event|unlisten", { event, eventId: id });
      };
    },
    pid: child.pid ?? -1,
    async stop() {
      if (!ended) child.stdin.end();
      await exited;
      if (!keptHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * Puts the window shell in place over a host, as the page finds it: the
 * host's commands, the path and folder commands over its data folder
 * `folder`, its event bus. Answers the commands' invoke.
 */
export function shellOverHost(host: HostProcess, folder: string): Invoke {
  const invoke: Invoke = async (name, args = {}) => {
    const path = (args as { path?: string }).path ?? "";
    if (name === "plugin:path|resolve_directory") return folder;
    if (name === "plugin:path|join") return join(...((args as { paths: string[] }).paths));
    if (name === "plugin:fs|exists") return existsSync(path);
    if (name === "plugin:fs|read_dir") return readdirSync(path).map((n) => ({ name: n }));
    if (name === "plugin:fs|remove") return rmSync(path) ?? null;
    return host.invoke(name, args);
  };
  Object.defineProperty(globalThis, "window", {
    value: { __QUENBY__: { invoke, event: { listen: host.listen, emit: async () => null } } },
    configurable: true,
  });
  return invoke;
}

/** The folder under a host's `home` that holds its live database file. */
export function hostDataFolder(home: string): string {
  for (const entry of readdirSync(home, { recursive: true, encoding: "utf8" }))
    if (entry.endsWith("quenby.db")) return dirname(join(home, entry));
  throw new Error("no database under " + home);
}

/** Why the host variant cannot run here, or undefined when it can. */
export async function hostUnavailable(): Promise<string | undefined> {
  if (!existsSync(HOST_PATH)) return `no quenby-host at ${HOST_PATH}; build the backend first`;
  const host = startHost();
  try {
    await host.invoke("db_open", { stamp: "2024-01-31-090500" });
    return undefined;
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    if (text === "Command db_open not found") return "quenby-host has no db_open command yet";
    return undefined; // any other failure is a real one: let the tests show it
  } finally {
    await host.stop();
  }
}
