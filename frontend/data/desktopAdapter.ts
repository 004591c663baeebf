// The desktop variant: every statement goes to the backend as a command; the
// backend owns the file, the key and the one connection.
import { localStamp, parseOpenError } from "./openErrors";
import type { DbAdapter, OpenInfo, Row, SqlParam } from "./adapter";

/** The window shell's command bridge: a command name and its JSON arguments. */
export type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

interface ExecOutcome {
  rows_affected: number;
  last_insert_id: number;
}

declare global {
  interface Window {
    __QUENBY__?: { invoke?: Invoke };
  }
}

function shellInvoke(): Invoke {
  const bridge = typeof window === "undefined" ? undefined : window.__QUENBY__;
  if (!bridge?.invoke) throw new Error("the desktop window shell is not present");
  return bridge.invoke.bind(bridge);
}

/** The backend answers failures as texts; the page wants errors. */
function asError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (typeof failure === "string") return new Error(failure);
  let text: string | undefined;
  try {
    text = JSON.stringify(failure);
  } catch {
    text = undefined;
  }
  return new Error(text ?? "unknown error");
}

export async function createDesktopAdapter(invoke: Invoke = shellInvoke()): Promise<DbAdapter> {
  let openInfo: OpenInfo;
  try {
    openInfo = (await invoke("db_open", { stamp: localStamp() })) as OpenInfo;
  } catch (failure) {
    throw parseOpenError(failure) ?? (failure instanceof Error ? failure : new Error(String(failure)));
  }

  const call = async (name: string, args?: Record<string, unknown>): Promise<unknown> => {
    try {
      return await invoke(name, args);
    } catch (failure) {
      throw asError(failure);
    }
  };

  // The id of the latest INSERT as the backend reported it after our latest
  // successful `run`; a failed statement leaves it as it was.
  let kept = 0;

  const all = async <T = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> =>
    (await call("db_select", { sql, params })) as T[];

  return {
    openInfo,
    async run(sql, params = []) {
      const outcome = (await call("db_execute", { sql, params })) as ExecOutcome;
      kept = outcome.last_insert_id;
    },
    all,
    async get<T = Row>(sql: string, params: readonly SqlParam[] = []) {
      return (await all<T>(sql, params))[0];
    },
    async lastId() {
      return kept;
    },
    async close() {
      await call("db_close");
    },
    async backup(name) {
      await call("db_backup", { name });
    },
  };
}
