// The one object through which the page reaches its database. Both variants
// (desktop over the backend's commands, browser over in-memory SQLite) answer
// the same operations; the optional members tell them apart.

export type SqlParam = null | number | string | boolean;

export type Row = Record<string, unknown>;

/** What the backend's `db_open` answers about the database it opened. */
export interface OpenInfo {
  adopted: string | null;
  encrypted: boolean;
  converted: boolean;
  recoverySaved: boolean;
  escrowed: boolean;
  escrowFull: boolean;
  escrowMade: boolean;
  keyId: string | null;
  escrowError: string | null;
  supportBuild: boolean;
}

export interface DbAdapter {
  /** Runs one statement whose rows do not matter. */
  run(sql: string, params?: readonly SqlParam[]): Promise<void>;
  /** Every row of one query, as objects keyed by column name. */
  all<T = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]>;
  /** The first row of one query, or undefined. */
  get<T = Row>(sql: string, params?: readonly SqlParam[]): Promise<T | undefined>;
  /** The row id of the latest INSERT; read it right after that INSERT's `run`. */
  lastId(): Promise<number>;
  close(): Promise<void>;
  /** Desktop only: a copy of the open database into the backups folder. */
  backup?(name: string): Promise<void>;
  /** Desktop only: the answer of `db_open`, unchanged. */
  readonly openInfo?: OpenInfo;
  /** Browser only: the in-memory database's file image. */
  exportBytes?(): Uint8Array;
}
