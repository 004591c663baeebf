// The page's only road to the backend's key-vault, restore and owner-PIN
// commands: thin wrappers that pass answers and error texts on unchanged.
import type { OpenInfo } from "../data/adapter";
import { isDesktopShell, type VaultRecord } from "../shell/appContext";

/** A command sender: a named command with a JSON object, or raw bytes as the whole body. */
export type CommandSender = (name: string, args?: Record<string, unknown> | Uint8Array) => Promise<unknown>;

export interface RestoreCheck {
  ok: boolean;
  needsKey: boolean;
  reason: string | null;
  products: number;
  lastActivity: string | null;
  migrations: number[];
  encryptedSource: boolean;
}

export interface EncryptOutcome {
  converted: number;
  failed: string[];
}

export interface LegacyStatus {
  folder: string | null;
  plainFiles: number;
}

export interface RecoveryRequestEntry {
  keyId: string;
  supportKey: string;
  text: string;
  current: boolean;
}

export interface ResetRequestAnswer {
  text: string;
  made: string;
}

// Found on window the first time a command goes out; tests put quenby-host here.
let sender: CommandSender | null = null;

/** Replaces the command sender (tests); null goes back to the window shell's bridge. */
export function setCommandSender(next: CommandSender | null): void {
  sender = next;
}

function shellSender(): CommandSender {
  const bridge = typeof window === "undefined" ? undefined : window.__QUENBY__;
  if (!bridge?.invoke) throw new Error("the desktop window shell is not present");
  const invoke = bridge.invoke.bind(bridge) as CommandSender;
  return invoke;
}

function asError(failure: unknown): Error {
  return failure instanceof Error ? failure : new Error(String(failure));
}

/** Sends one command; any non-Error rejection (the backend's text) becomes an Error of that text. */
export async function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown> | Uint8Array): Promise<T> {
  try {
    sender ??= shellSender();
    return (await sender(name, args)) as T;
  } catch (failure) {
    throw asError(failure);
  }
}

export const unlockWithRecovery = (code: string) => invokeCommand<OpenInfo>("db_unlock", { code });
export const getRecoveryKey = () => invokeCommand<string>("db_recovery_key");
export const markRecoverySaved = () => invokeCommand<null>("db_recovery_saved");
export const recoveryRequests = () => invokeCommand<RecoveryRequestEntry[]>("db_recovery_requests");
export const recoverySupport = () => invokeCommand<boolean>("db_recovery_support");
export const reportOpen = () => invokeCommand<null>("db_open_reported");
export const legacyStatus = () => invokeCommand<LegacyStatus>("legacy_status");
export const legacyEncrypt = () => invokeCommand<EncryptOutcome>("legacy_encrypt");
export const exportPlain = (stamp: string) => invokeCommand<string>("db_export_plain", { stamp });
export const restoreCancel = () => invokeCommand<null>("restore_cancel");
export const encryptOldBackups = () => invokeCommand<EncryptOutcome>("backups_encrypt_old");
export const restoreStage = (bytes: Uint8Array) => invokeCommand<RestoreCheck>("restore_stage", bytes);
export const restoreStageKey = (code: string) => invokeCommand<RestoreCheck>("restore_stage_key", { code });
export const restoreApply = (beforeName: string) => invokeCommand<null>("restore_apply", { beforeName });
export const ownerResetRequest = (userId: number, made: string, at: string) =>
  invokeCommand<ResetRequestAnswer>("owner_reset_request", { userId, made, at });
export const ownerResetApply = (userId: number, code: string, newPin: string, at: string) =>
  invokeCommand<null>("owner_reset_apply", { userId, code, newPin, at });

/** The detail of the row for older backups encrypted at start; null when there is nothing to say. */
export function oldBackupsDetail(outcome: { converted: number; failed: readonly string[] }): string | null {
  if (outcome.converted <= 0 && outcome.failed.length === 0) return null;
  let detail = `${outcome.converted} older backup file(s) encrypted`;
  if (outcome.failed.length > 0) detail += `; could not encrypt: ${outcome.failed.join("; ").slice(0, 400)}`;
  return detail;
}

/** Opens the backend's owner confirmation; outside the desktop shell there is none to open. */
export async function ownerConfirm(userId: number, pin: string): Promise<void> {
  if (!isDesktopShell() && sender === null) return;
  await invokeCommand("owner_confirm", { userId, pin });
}

/** Whether this build can reset a forgotten owner PIN; false outside the shell and on any error. */
export async function ownerResetAvailable(): Promise<boolean> {
  if (!isDesktopShell() && sender === null) return false;
  try {
    return (await invokeCommand<unknown>("owner_reset_available")) === true;
  } catch {
    return false;
  }
}

/**
 * Whether the support desk can get this data back: its key is configured on
 * this installation, or a sealed copy was made. Where neither holds, the
 * owner's printed sheet is the only way back, and the screens say so.
 */
export function supportCanHelp(vault: VaultRecord | null | undefined): boolean {
  return !!vault && (vault.supportBuild || vault.escrowed);
}

/** The owner's recovery reminder: an encrypted database whose key has no second way in. */
export function needsRecoveryPrompt(vault: VaultRecord | null | undefined): boolean {
  return !!vault && vault.encrypted && !vault.recoverySaved && !supportCanHelp(vault);
}

/** The members of `ids` that `known` lacks, in their order: a backup from a newer program. */
export function unknownMigrations(ids: readonly number[], known: readonly number[]): number[] {
  const have = new Set(known);
  return ids.filter((id) => !have.has(id));
}

export interface VaultNote {
  action: string;
  detail: string;
}

const NOTE_KEY = "tw-vault-note";

/** Leaves an audit row's action and detail for the start after the coming reload. */
export function leaveNote(note: VaultNote): void {
  try {
    sessionStorage.setItem(NOTE_KEY, JSON.stringify({ action: note.action, detail: note.detail }));
  } catch {
    // Without storage the row is lost, not the step that left it.
  }
}

/** Reads and removes the carried note in one step; null unless both members are texts. */
export function takeNote(): VaultNote | null {
  try {
    const text = sessionStorage.getItem(NOTE_KEY);
    sessionStorage.removeItem(NOTE_KEY);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { action, detail } = value as Record<string, unknown>;
    return typeof action === "string" && typeof detail === "string" ? { action, detail } : null;
  } catch {
    return null;
  }
}
