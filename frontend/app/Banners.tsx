// The strips above the top bar, in their order: the restart notice, the owner
// PIN resets (on the dashboard), a close-time backup that was not made, a
// short owner PIN, the recovery key not yet saved, and an update ready. Which
// of them were dismissed is kept by the root, since some stay dismissed
// across sign-outs.
import { useCallback, useState } from "react";
import type { ResetEvent } from "../ledger/resetNotices";
import { ResetNoticeBanner } from "../security/ResetNotices";
import { needsRecoveryPrompt } from "../security/vault";
import { useApp } from "../shell/appContext";
import type { BackupProblem } from "./backupRuns";
import { BackupProblemBanner } from "./BackupStatus";
import { RestartBanner } from "./RestartBanner";
import { takeRestartNotice } from "./restart";

export interface BannerFlags {
  /** The page's process ended since the last sign-in. */
  restarted: boolean;
  /** The owner signed in with a PIN shorter than the rule asks for. */
  weakPin: boolean;
  /** Until dismissed, for the page's life. */
  recovery: boolean;
  /** Until dismissed, for the page's life. */
  update: boolean;
}

export function useBannerFlags() {
  const [flags, setFlags] = useState<BannerFlags>({ restarted: false, weakPin: false, recovery: true, update: true });
  const hide = useCallback((banner: keyof BannerFlags) => setFlags((f) => ({ ...f, [banner]: false })), []);
  /** Every sign-in decides again on the short-PIN banner and the restart notice. */
  const signedIn = useCallback((weakPin: boolean) => {
    const restarted = takeRestartNotice();
    setFlags((f) => ({ ...f, weakPin, restarted }));
  }, []);
  return { flags, hide, signedIn };
}

export interface BannersProps {
  flags: BannerFlags;
  hide: (banner: keyof BannerFlags) => void;
  view: string;
  resetEvents: readonly ResetEvent[];
  closeProblem: BackupProblem | null;
  onCloseProblemGone: () => void;
  /** The recovery banner's "Print it now": the gate dialog is wanted again. */
  onPrintKey: () => void;
}

export function Banners({ flags, hide, view, resetEvents, closeProblem, onCloseProblemGone, onPrintKey }: BannersProps) {
  const { db, lang, user, vault, updateAvailable, go, t, tf } = useApp();
  const isOwner = user.role === "owner";
  return (
    <>
      {flags.restarted && <RestartBanner db={db} lang={lang} onDismiss={() => hide("restarted")} />}
      {isOwner && view === "dashboard" && resetEvents.length > 0 && <ResetNoticeBanner lang={lang} events={resetEvents} />}
      {isOwner && closeProblem && <BackupProblemBanner db={db} lang={lang} problem={closeProblem} onGone={onCloseProblemGone} />}
      {isOwner && flags.weakPin && (
        <div className="app-banner" role="status">
          <span>{t("pin_short_owner")}</span>
          <button
            type="button"
            className="btn btn-out btn-sm"
            onClick={() => {
              hide("weakPin");
              go("settings");
            }}
          >
            {t("change_now")}
          </button>
          <button type="button" className="btn-ghost btn-sm" onClick={() => hide("weakPin")}>
            {t("dismiss")}
          </button>
        </div>
      )}
      {needsRecoveryPrompt(vault) && flags.recovery && (
        <div className="app-banner" role="status">
          <span>{t(isOwner ? "recovery_banner" : "recovery_banner_staff")}</span>
          {isOwner && (
            <button type="button" className="btn btn-out btn-sm" onClick={onPrintKey}>
              {t("recovery_print_now")}
            </button>
          )}
          <button type="button" className="btn-ghost btn-sm" onClick={() => hide("recovery")}>
            {t("dismiss")}
          </button>
        </div>
      )}
      {updateAvailable && isOwner && flags.update && view !== "settings" && (
        <div className="app-banner sage" role="status">
          <span>{tf("update_ready_banner", { v: updateAvailable.version })}</span>
          <button type="button" className="btn btn-out btn-sm" onClick={() => go("settings")}>
            {t("update_ready_open")}
          </button>
          <button type="button" className="btn-ghost btn-sm" onClick={() => hide("update")}>
            {t("dismiss")}
          </button>
        </div>
      )}
    </>
  );
}
