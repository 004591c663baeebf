// The program's name, maker and version, the update look and the install the
// owner starts, and (on the desktop) the choice of test builds.
import { useEffect, useState } from "react";
import { errText } from "../data/errText";
import { isDesktopShell, useApp } from "../shell/appContext";
import {
  appVersion,
  asOffer,
  getUpdateChannel,
  installUpdate,
  lookForUpdate,
  markUpdateChecked,
  setUpdateChannel,
  updateHost,
  updatesConfigured,
  UpdateStepError,
  type DownloadProgress,
  type UpdateChannel,
} from "./updates";
import { LogoMark, Modal, useToast } from "../shell/ui";

export const MAKER = "Brackmoor";
export const WEB_ADDRESS = "quenby.app";
const MB = 1_048_576;

/** How full the install bar is: a finished download 0.94, a known size eased, else a sliver. */
export function progressFraction(p: DownloadProgress): number {
  if (p.done) return 0.94;
  if (p.total > 0) return 0.9 * Math.min(p.got / p.total, 1) ** 1.6;
  return 0.05;
}

export const megabytes = (bytes: number) => (bytes / MB).toFixed(1);

type Badge = "up_to_date" | "update_check_failed" | null;

export function AboutCard() {
  const { db, user, t, tf, updateAvailable, setUpdateAvailable } = useApp();
  const toast = useToast();
  const desktop = isDesktopShell();
  const offer = asOffer(updateAvailable);
  const [version, setVersion] = useState("");
  const [channel, setChannel] = useState<UpdateChannel>("stable");
  const [looking, setLooking] = useState(false);
  const [badge, setBadge] = useState<Badge>(null);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<{ text: string; step: "backup" | "install" } | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [asking, setAsking] = useState(false);
  // Whether this installation looks for updates; the demo shows the look as the program makes it.
  const [updates, setUpdates] = useState<boolean | null>(desktop ? null : true);

  useEffect(() => {
    let live = true;
    if (desktop) void updatesConfigured().then((on) => live && setUpdates(on));
    appVersion().then(
      (v) => live && setVersion(v),
      (e: unknown) => console.error("reading the version failed", e),
    );
    getUpdateChannel(db).then(
      (c) => live && setChannel(c),
      (e: unknown) => console.error("reading the update channel failed", e),
    );
    return () => {
      live = false;
    };
  }, [db, desktop]);

  useEffect(() => {
    setProgress(null);
    if (!offer) return;
    return offer.onProgress(setProgress);
  }, [offer]);

  const look = async () => {
    setBadge(null);
    setLooking(true);
    try {
      const found = await lookForUpdate(channel);
      setUpdateAvailable(found);
      found?.prefetch();
      await markUpdateChecked(db, new Date()).catch(() => {});
      if (!found) setBadge("up_to_date");
    } catch (e) {
      console.error("the update check failed", e);
      setBadge("update_check_failed");
    } finally {
      setLooking(false);
    }
  };

  const install = async () => {
    if (!offer) return;
    setInstalling(true);
    toast(t("update_installing"), "good");
    setError(null);
    try {
      await installUpdate(db, offer, user?.id ?? null);
    } catch (e) {
      const step = e instanceof UpdateStepError ? e.step : "install";
      const text = `${t(step === "backup" ? "backup_failed" : "update_install_failed")}: ${errText(e)}`;
      toast(text, "warn");
      setError({ text, step });
    } finally {
      setInstalling(false);
    }
  };

  const switchChannel = async (next: UpdateChannel) => {
    try {
      await setUpdateChannel(db, next, user.id);
    } catch (e) {
      console.error("switching the update channel failed", e);
      return false;
    }
    setChannel(next);
    setUpdateAvailable(null);
    setBadge((b) => (b === "up_to_date" ? null : b));
    return true;
  };

  const tick = async (on: boolean) => {
    if (on) return setAsking(true);
    if (await switchChannel("stable")) toast(t("test_builds_off_done"), "good");
  };

  const fraction = progress ? progressFraction(progress) : 0;
  return (
    <section className="card set-card about-card">
      <div className="card-head">
        <h3>{t("about")}</h3>
      </div>
      <div className="about-head">
        <LogoMark h={44} body="#2D4738" spike="#91A56E" />
        <div>
          <strong>Quenby</strong>
          <div className="about-line">
            {tf("published_by", { p: MAKER })} · {WEB_ADDRESS}
          </div>
          <div className="about-line">
            {t("version")} <span className="mono about-version">{version}</span>
          </div>
        </div>
      </div>
      {updates === false && <p className="note">{t("update_off_note")}</p>}
      {updates && (
        <div className="set-buttons">
          {!offer && (
            <button type="button" className="btn btn-out" disabled={looking} onClick={() => void look()}>
              {looking ? tf("update_checking", { name: updateHost() }) : t("check_updates")}
            </button>
          )}
          {offer && !installing && (
            <button type="button" className="btn btn-pri" onClick={() => void install()}>
              {tf("update_available", { v: offer.version })} · {t(progress?.done ? "install_now" : "install_update")}
            </button>
          )}
          {!looking && badge === "up_to_date" && <span className="bdg bdg-good">{t("up_to_date")}</span>}
          {!looking && badge === "update_check_failed" && (
            <span className="bdg bdg-warn" role="alert">
              {t("update_check_failed")}
            </span>
          )}
        </div>
      )}
      {installing && progress && (
        <div className="about-progress">
          <div className="ubar">
            <i style={{ width: `${Math.round(fraction * 100)}%` }} />
          </div>
          <p role="status">
            {progress.done
              ? t("update_installing_now")
              : progress.total > 0
                ? tf("update_downloading", { a: megabytes(progress.got), b: megabytes(progress.total) })
                : t("update_installing")}
          </p>
        </div>
      )}
      {error && !installing && (
        <p className="note danger-note" role="alert">
          {error.step === "install" ? `${error.text} ${t("update_manual_hint")}` : error.text}
        </p>
      )}
      {updates && <p className="note">{t("update_note")}</p>}
      {desktop && updates && (
        <div className="about-tests">
          <label className="tickline strong">
            <input
              type="checkbox"
              checked={channel === "beta"}
              disabled={installing}
              onChange={(e) => void tick(e.target.checked)}
            />
            <span>{t("test_builds_opt")}</span>
          </label>
          <p className={channel === "beta" ? "about-beta" : "about-hint"}>
            {t(channel === "beta" ? "test_builds_on" : "test_builds_hint")}
          </p>
        </div>
      )}
      {asking && (
        <Modal onClose={() => setAsking(false)}>
          <div className="modal-head">
            <h2>{t("test_builds_title")}</h2>
          </div>
          <div className="modal-body">
            <p>{t("test_builds_warn_a")}</p>
            <p>{t("test_builds_warn_b")}</p>
            <p>{t("test_builds_warn_c")}</p>
          </div>
          <div className="modal-foot">
            <button type="button" className="btn btn-out" autoFocus onClick={() => setAsking(false)}>
              {t("test_builds_decline")}
            </button>
            <button
              type="button"
              className="btn btn-pri"
              onClick={() => {
                setAsking(false);
                void switchChannel("beta");
              }}
            >
              {t("test_builds_accept")}
            </button>
          </div>
        </Modal>
      )}
    </section>
  );
}
