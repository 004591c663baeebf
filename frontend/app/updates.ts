// Program updates, the page's side. The window shell fetches, verifies the
// installer's signature and runs it; the page decides when to ask, refuses an
// offer whose signed installer names another version, and installs only after
// sealing the audit log, a backup and an audit row.
import type { DbAdapter } from "../data/adapter";
import { errText } from "../data/errText";
import { putSetting, getSetting, parseUpdateChannel, SETTING_KEYS } from "../data/settings";
import { localDate } from "../data/time";
import { withTransaction } from "../data/transactions";
import { writeAudit } from "../ledger/audit";
import { sealAuditLog } from "../ledger/auditChain";
import { isDesktopShell } from "../shell/appContext";
import { createDesktopBackup } from "../shell/backupFiles";
import { shellBridge } from "../shell/shellBridge";
import buildConfig from "../../config/build.json";

export { isDesktopShell };

export type UpdateChannel = "beta" | "stable";

export const CHANNEL_HEADER = "X-Tillwright-Channel";
export const CHECK_TIMEOUT_MS = 10_000;
const SIGNATURE_LIMIT = 8192;
const FAILED_DETAIL_LIMIT = 300;

export interface DownloadProgress {
  got: number;
  total: number;
  done: boolean;
}

// A type, not an interface, so it fits the context's open offer record.
export type UpdateOffer = {
  version: string;
  notes: string;
  prefetch(): void;
  onProgress(listener: (p: DownloadProgress) => void): () => void;
  install(): Promise<void>;
};

/** The context's offer as this module built it; null for anything else. */
export function asOffer(value: unknown): UpdateOffer | null {
  const o = value as Partial<UpdateOffer> | null;
  return o && typeof o.version === "string" && typeof o.onProgress === "function" && typeof o.install === "function"
    ? (o as UpdateOffer)
    : null;
}

export class UpdateMismatch extends Error {
  readonly offered: string;
  readonly signed: string | null;
  constructor(offered: string, signed: string | null) {
    super(`the update server offered ${offered}, but the signed installer is ${signed ?? "unnamed"}; not offered`);
    this.name = "UpdateMismatch";
    this.offered = offered;
    this.signed = signed;
  }
}

export type UpdateStep = "backup" | "install";

export class UpdateStepError extends Error {
  readonly step: UpdateStep;
  constructor(step: UpdateStep, message: string) {
    super(message);
    this.name = "UpdateStepError";
    this.step = step;
  }
}

/** The host of the first configured update endpoint, for the "checking" line. */
export function updateHost(endpoints: readonly string[] = buildConfig.plugin_settings.updater.endpoints): string {
  try {
    return new URL(endpoints[0]).host;
  } catch {
    return "";
  }
}

export async function getUpdateChannel(db: DbAdapter): Promise<UpdateChannel> {
  return parseUpdateChannel(await getSetting(db, SETTING_KEYS.updateChannel));
}

export async function setUpdateChannel(db: DbAdapter, channel: UpdateChannel, userId: number): Promise<void> {
  await withTransaction(db, async () => {
    await putSetting(db, SETTING_KEYS.updateChannel, channel);
    await writeAudit(db, userId, "SET_UPDATE_CHANNEL", "settings", 0, channel);
  });
}

export const localDay = (date: Date): string => localDate(date);

export function dueForDailyCheck(last: string | null, now: Date): boolean {
  return last !== localDay(now);
}

export async function lastUpdateCheck(db: DbAdapter): Promise<string | null> {
  return (await getSetting(db, SETTING_KEYS.updateCheckedDay)) ?? null;
}

export async function markUpdateChecked(db: DbAdapter, date: Date): Promise<void> {
  await withTransaction(db, () => putSetting(db, SETTING_KEYS.updateCheckedDay, localDay(date)));
}

// The shell's bridge members this module uses.
interface ShellUpdate {
  version: string;
  body?: string | null;
  rawJson?: unknown;
  download(onEvent: (e: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
}
type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished"; data?: unknown };
interface UpdaterBridge {
  check(options: { timeout: number; headers?: Record<string, string> }): Promise<ShellUpdate | null>;
}

function updater(): UpdaterBridge | null {
  if (typeof window === "undefined") return null;
  return (window as unknown as { __QUENBY__?: { updater?: UpdaterBridge } }).__QUENBY__?.updater ?? null;
}

async function shellCommand(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = shellBridge();
  if (!bridge) throw new Error("the desktop window shell is not present");
  return bridge.invoke(name, args);
}

/**
 * Whether this installation looks for updates: the updater has its key and an
 * address to ask. Without the installed keys it has none, and no screen may
 * promise a look. False outside the desktop shell and on any failure.
 */
export async function updatesConfigured(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    return (await shellCommand("plugin:updater|configured")) === true;
  } catch {
    return false;
  }
}

export async function appVersion(): Promise<string> {
  if (!isDesktopShell()) return "demo";
  return String(await shellCommand("plugin:app|version"));
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
const INSTALLER = /_v?(\d+\.\d+\.\d+(?:-[A-Za-z0-9.-]+)?)_x64-setup\.exe$/i;

function decodeBase64(text: string): string | null {
  const compact = text.replace(/\s+/g, "");
  if (compact.length % 4 !== 0 || !BASE64.test(compact)) return null;
  try {
    const binary = atob(compact);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** The version the installer's file name carries in the signature's trusted comment. */
export function signedVersionOf(signature: unknown): string | null {
  if (typeof signature !== "string" || signature === "" || signature.length > SIGNATURE_LIMIT) return null;
  let text: string | null = signature.trim();
  if (!text.startsWith("untrusted comment:")) text = decodeBase64(text);
  if (text === null) return null;
  const lines = text.split(/\r?\n/);
  if (!lines[0].startsWith("untrusted comment:")) return null;
  const trusted = lines.find((l) => l.startsWith("trusted comment:"));
  if (trusted === undefined) return null;
  const comment = trusted.slice(16).trim();
  const file = /(?:^|\s)file:(.*)$/.exec(comment);
  if (!file) return null;
  return INSTALLER.exec(file[1].trim())?.[1] ?? null;
}

/** The release description's signature: its own, else the Windows x64 platform's. */
export function offerSignature(raw: unknown): unknown {
  if (typeof raw !== "object" || raw === null) return undefined;
  const r = raw as { signature?: unknown; platforms?: Record<string, { signature?: unknown } | undefined> };
  if (r.signature !== undefined) return r.signature;
  const platform = r.platforms?.["windows-x86_64"];
  return typeof platform === "object" && platform !== null ? platform.signature : undefined;
}

const dropV = (v: string) => (v.startsWith("v") ? v.slice(1) : v);

/** An offer around the shell's update: one shared download, progress for many listeners. */
export function makeOffer(update: ShellUpdate, restart: () => Promise<unknown>): UpdateOffer {
  let progress: DownloadProgress = { got: 0, total: 0, done: false };
  const listeners = new Set<(p: DownloadProgress) => void>();
  const tell = () => {
    for (const l of [...listeners]) l({ ...progress });
  };
  let running: Promise<void> | null = null;
  const download = (): Promise<void> => {
    running ??= update
      .download((e) => {
        if (e.event === "Started") progress = { got: 0, total: e.data?.contentLength ?? 0, done: false };
        else if (e.event === "Progress") progress = { ...progress, got: progress.got + (e.data?.chunkLength ?? 0) };
        else if (e.event === "Finished") progress = { ...progress, done: true };
        tell();
      })
      .then(
        () => {
          progress = { ...progress, done: true };
          tell();
        },
        (failure: unknown) => {
          // Forgotten, so the next prefetch or install starts again from nothing.
          running = null;
          throw failure;
        },
      );
    return running;
  };
  return {
    version: update.version,
    notes: update.body ?? "",
    prefetch: () => void download().catch(() => {}),
    onProgress(listener) {
      listeners.add(listener);
      listener({ ...progress });
      return () => listeners.delete(listener);
    },
    async install() {
      await download();
      await update.install();
      await restart();
    },
  };
}

export async function lookForUpdate(channel: UpdateChannel = "stable"): Promise<UpdateOffer | null> {
  const bridge = updater();
  if (!isDesktopShell() || !bridge) return null;
  const headers = channel === "beta" ? { [CHANNEL_HEADER]: "beta" } : undefined;
  const update = await bridge.check(headers ? { timeout: CHECK_TIMEOUT_MS, headers } : { timeout: CHECK_TIMEOUT_MS });
  if (!update) return null;
  const signed = signedVersionOf(offerSignature(update.rawJson));
  if (signed === null || dropV(signed) !== dropV(update.version)) throw new UpdateMismatch(update.version, signed);
  return makeOffer(update, () => shellCommand("plugin:process|restart"));
}

export async function checkForUpdate(channel: UpdateChannel = "stable"): Promise<UpdateOffer | null> {
  try {
    return await lookForUpdate(channel);
  } catch {
    return null;
  }
}

const STEP_WORDS: Record<UpdateStep, string> = {
  backup: "the backup before it",
  install: "the download or install",
};

async function auditUpdate(db: DbAdapter, userId: number | null, action: "UPDATE_INSTALL" | "UPDATE_FAILED", detail: string) {
  await withTransaction(db, () => writeAudit(db, userId, action, "app", 0, detail));
}

export async function installUpdate(db: DbAdapter, offer: Pick<UpdateOffer, "version" | "install">, userId: number | null): Promise<void> {
  const current = await appVersion();
  const versions = `${current} -> ${offer.version}`;
  const fail = async (step: UpdateStep, cause: unknown): Promise<never> => {
    const text = errText(cause);
    const detail = `${versions}, ${STEP_WORDS[step]}: ${text}`.slice(0, FAILED_DETAIL_LIMIT);
    await auditUpdate(db, userId, "UPDATE_FAILED", detail).catch(() => {});
    throw new UpdateStepError(step, text);
  };
  try {
    await sealAuditLog(db).catch(() => {});
    await createDesktopBackup(db, { kind: "pre-update" });
  } catch (cause) {
    return fail("backup", cause);
  }
  try {
    await auditUpdate(db, userId, "UPDATE_INSTALL", versions);
    await offer.install();
  } catch (cause) {
    return fail("install", cause);
  }
}

/** The root's daily look: the day is marked before asking, so a day asks once whatever the answer. */
export async function dailyUpdateLook(db: DbAdapter, now: Date = new Date()): Promise<UpdateOffer | null> {
  if (!isDesktopShell()) return null;
  if (!dueForDailyCheck(await lastUpdateCheck(db), now)) return null;
  await markUpdateChecked(db, now);
  return checkForUpdate(await getUpdateChannel(db));
}
