// Start-up: open the database, bring the schema up to date, write what the
// backend's opening report asks for, keep the backups folder, and read the
// start settings. Runs once per page load, however often React mounts the root.
import type { DbAdapter, OpenInfo } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";
import { diskErrorKey } from "../data/diskErrors";
import { errText } from "../data/errText";
import { DamagedDatabase, migrate } from "../data/migrate";
import { allSettings, DEFAULT_NAME_EN, DEFAULT_NAME_KM, parseLang, parseRate } from "../data/settings";
import { withTransaction } from "../data/transactions";
import { writeAudit, type AuditAction } from "../ledger/audit";
import { activeUserCount } from "../ledger/pins";
import { ENCRYPTED_DETAIL } from "../security/auditDetail";
import { encryptOldBackups, oldBackupsDetail, reportOpen, supportCanHelp, takeNote } from "../security/vault";
import { isDesktopShell, type VaultRecord } from "../shell/appContext";
import { createDesktopBackup, desktopBackupDir } from "../shell/backupFiles";
import { watchCheck } from "../shell/checkProgress";
import { shellBridge } from "../shell/shellBridge";
import { valueStore } from "../shell/valueStore";
import { noteCutOffBackup, startDayBackup } from "./backupRuns";
import { translate, translateWith, type Lang } from "../i18n";
import { termsAccepted } from "./terms";
import { updatesConfigured } from "./updates";

export interface BootResult {
  db: DbAdapter;
  vault: VaultRecord | null;
}

export const LANG_STORAGE_KEY = "qnb_lang";

/**
 * What the start is waiting for, when it is worth a line on the start screen:
 * the database's check (with its share done, when the backend tells it) or
 * the read indexes' build.
 */
export type BootStep = { step: "check"; share: number | null } | { step: "indexes"; made: number; total: number } | null;
export const bootStep = valueStore<BootStep>(null);
const CARRIED_ACTIONS: readonly string[] = ["UNLOCK_WITH_RECOVERY_KEY", "RESTORE_BACKUP"] satisfies AuditAction[];
/** A carried note's action is the page's text from before the reload; only these two are written. */
const carried = (action: string): action is AuditAction => CARRIED_ACTIONS.includes(action);

/** One start-up audit row in its own serialised transaction. */
async function startupRow(db: DbAdapter, action: AuditAction, detail: string): Promise<void> {
  await withTransaction(db, () => writeAudit(db, null, action, "database", 0, detail));
}

function vaultOf(info: OpenInfo): VaultRecord {
  return {
    encrypted: info.encrypted,
    recoverySaved: info.recoverySaved,
    escrowed: info.escrowed,
    escrowFull: info.escrowFull,
    keyId: info.keyId,
    supportBuild: info.supportBuild,
  };
}

/** The opening report's rows, in order; whether the backend wants them confirmed. */
export function openingRows(info: OpenInfo): { rows: [AuditAction, string][]; confirm: boolean } {
  const rows: [AuditAction, string][] = [];
  const key = info.keyId ?? "?";
  if (info.adopted)
    rows.push([
      "ADOPT_VELLMARK_DATA",
      `copied from ${info.adopted} on the first start of Quenby; the old folder and its backups were left in place`,
    ]);
  if (info.converted) rows.push(["ENCRYPT_DATABASE", ENCRYPTED_DETAIL[supportCanHelp(info) ? "support" : "sheet"]]);
  if (info.escrowMade)
    rows.push([
      "RECOVERY_ESCROWED",
      info.escrowFull
        ? `a sealed recovery copy of the database key (key ${key}) is kept in the key file and the backups folder; only Quenby support can open it`
        : `a sealed recovery copy of the database key (key ${key}) is kept in the key file; only Quenby support can open it`,
    ]);
  if (info.escrowError) rows.push(["RECOVERY_ESCROW_PROBLEM", info.escrowError.slice(0, 300)]);
  return { rows, confirm: !!info.adopted || info.converted || info.escrowMade };
}

/**
 * The check's line on the start screen while `migrate` runs it: its words at
 * once, its share from the check's first report on.
 */
const checkLine = (running: boolean) => bootStep.set(running ? { step: "check", share: null } : null);

export async function bootDesktop(invoke?: Invoke): Promise<BootResult> {
  const { createDesktopAdapter } = await import("../data/desktopAdapter");
  // Listening before the check starts, so its first report is heard.
  const stopWatching = await watchCheck(shellBridge(), (share) => {
    if (bootStep.get()?.step === "check") bootStep.set({ step: "check", share });
  });
  let db: DbAdapter;
  try {
    db = await createDesktopAdapter(invoke);
    await migrate(db, {
      backup: async () => {
        await createDesktopBackup(db, { kind: "pre-update" });
      },
      integrity: checkLine,
      indexProgress: (made, total) => bootStep.set(made < total ? { step: "indexes", made, total } : null),
    });
  } catch (e) {
    if (!(e instanceof DamagedDatabase)) throw e;
    // The way back is a backup: say where they are.
    const folder = await desktopBackupDir().catch(() => null);
    throw new DamagedDatabase(e.detail, e.checkFailed, folder);
  } finally {
    stopWatching();
  }
  const info = db.openInfo!;
  const vault = vaultOf(info);
  const { rows, confirm } = openingRows(info);
  if (info.escrowError) console.warn("support recovery copy:", info.escrowError);
  for (const [action, detail] of rows) await startupRow(db, action, detail);
  if (confirm) await reportOpen();
  const note = takeNote();
  if (note && carried(note.action)) await startupRow(db, note.action, note.detail.slice(0, 300));
  try {
    await noteCutOffBackup(db);
  } catch (e) {
    console.error("reading the last close's backup failed", e);
  }
  // Behind the sign-in: the start does not wait for the day's backup. The
  // older files are encrypted after it, so the rotation and the encryption
  // never work on one file at once.
  const dayBackup = startDayBackup(db);
  if (vault.encrypted && (vault.recoverySaved || vault.escrowed)) {
    void dayBackup
      .then(encryptOldBackups)
      .then(async (outcome) => {
        const detail = oldBackupsDetail(outcome);
        if (detail !== null) await startupRow(db, "ENCRYPT_OLD_BACKUPS", detail);
      })
      .catch((e) => console.error("encrypting old backups failed", e));
  }
  return { db, vault };
}

export async function bootBrowser(query: URLSearchParams): Promise<BootResult> {
  const { createBrowserAdapter } = await import("../data/browserAdapter");
  const db = await createBrowserAdapter();
  // The demo's database is small: the words, no share.
  await migrate(db, { integrity: checkLine });
  if (!query.has("fresh") && (await activeUserCount(db)) === 0) {
    const { seedDemo } = await import("../ledger/seed");
    await seedDemo(db);
  }
  return { db, vault: null };
}

export interface StartSettings {
  rate: number;
  nameEn: string;
  nameKm: string;
  /** The stored language, when it is one the page knows. */
  lang?: Lang;
}

/** The start settings; defaults only for absent keys, so a stored empty name stays empty. */
export async function readStartSettings(db: DbAdapter): Promise<StartSettings> {
  const s = await allSettings(db);
  return {
    rate: parseRate(s.get("khr_rate")),
    nameEn: s.get("pharmacy_name_en") ?? DEFAULT_NAME_EN,
    nameKm: s.get("pharmacy_name_km") ?? DEFAULT_NAME_KM,
    lang: parseLang(s.get("ui_lang")),
  };
}

export interface Started extends BootResult, StartSettings {
  setupNeeded: boolean;
  termsNeeded: boolean;
  /** Whether this installation looks for updates; the demo shows the look as the program makes it. */
  updates: boolean;
}

/** Boot, the start settings, and which gates the first screen needs. */
export async function startUp(desktop: boolean, query: URLSearchParams): Promise<Started> {
  const booted = desktop ? await bootDesktop() : await bootBrowser(query);
  const settings = await readStartSettings(booted.db);
  const setupNeeded = (await activeUserCount(booted.db)) === 0;
  const termsNeeded = desktop ? !(await termsAccepted(booted.db)) : query.get("tos") === "1";
  const updates = desktop ? await updatesConfigured() : true;
  return { ...booted, ...settings, setupNeeded, termsNeeded, updates };
}

let started: Promise<Started> | null = null;

/** The start of this page load: the first call starts it, every later one shares it. */
export function startOnce(): Promise<Started> {
  started ??= startUp(isDesktopShell(), new URLSearchParams(window.location.search));
  return started;
}

/** The language chosen before the database is open. */
export function storedLang(): Lang {
  try {
    return localStorage.getItem(LANG_STORAGE_KEY) === "km" ? "km" : "en";
  } catch {
    return "en";
  }
}

export function rememberLang(lang: Lang): void {
  try {
    localStorage.setItem(LANG_STORAGE_KEY, lang);
  } catch {
    // The language on screen changes all the same.
  }
}

/**
 * The static page's details: a damaged file names the backups to restore from,
 * a disk trouble is said in the person's language with the engine's words after.
 * The page has already said the data was not changed, so the disk's sentence
 * here names the trouble and the way out, not "nothing was saved" once more.
 */
export function startFailureDetails(failed: unknown, lang: Lang): string {
  if (failed instanceof DamagedDatabase)
    return translateWith(lang, "start_damaged", { r: failed.detail, folder: failed.backupsFolder ?? "backups" });
  const message = errText(failed);
  const disk = diskErrorKey(failed);
  return disk === null ? message : `${translate(lang, `start_${disk}`)} (${message})`;
}
