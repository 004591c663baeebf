// The application root: runs the start once, shows the gates (terms, setup,
// sign-in), and around the signed-in frame keeps the idle lock, the drawer
// prompt, the owner's notices and banners, the alerts badge, the timers and
// the desktop's close steps. It owns the state behind the application context.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { DbAdapter } from "../data/adapter";
import { runBetweenTransactions } from "../data/transactions";
import { isRole } from "../ledger/approvals";
import { signOut, type PinUser, type UserRow } from "../ledger/pins";
import { openDrawerSession } from "../ledger/drawer";
import { expiredBatches, lowStock } from "../ledger/stock";
import { markResetNoticesRead, resetBannerEvents, resetNoticesFor, type ResetEvent } from "../ledger/resetNotices";
import { sealAuditLog } from "../security/auditChain";
import { clearOwnerConfirm } from "../security/ownerConfirm";
import { ResetNoticeBanner, ResetNoticeDialog } from "../security/ResetNotices";
import { SetupScreen } from "../security/SetupScreen";
import { SignInScreen } from "../security/SignInScreen";
import { needsRecoveryPrompt } from "../security/vault";
import {
  AppContext,
  canSeeView,
  isDesktopShell,
  startView,
  type AppContextValue,
  type UpdateOffer,
  type VaultRecord,
  type ViewFocus,
} from "../shell/appContext";
import { AppShell } from "./AppShell";
import { backupProblem, closeTimeBackup, type BackupProblem } from "./backupRuns";
import { BackupLine, BackupProblemBanner } from "./BackupStatus";
import { bootStep, rememberLang, startFailureDetails, startOnce, storedLang, type Started } from "./boot";
import { installCloseHandler, type ExitAnswer } from "./closeFlow";
import { closeCustomerDisplay } from "../shell/display";
import { translate, translateWith, type Lang } from "../i18n";
import { useIdleLock } from "../shell/idleLock";
import { RecoveryNeeded } from "../data/openErrors";
import { shellBridge } from "../shell/shellBridge";
import { RestartBanner } from "./RestartBanner";
import { takeRestartNotice } from "./restart";
import { TermsScreen } from "./TermsScreen";
import { ErrorBoundary, ToastProvider } from "../shell/ui";
import { lookForUpdate, UPDATE_LOOK_MS } from "./updateLook";
import { views } from "./views";

export const SEAL_EVERY_MS = 180_000;

type Failure = { recovery: RecoveryNeeded } | { failed: unknown };
type DrawerPrompt = null | "open" | "exit";

function failureOf(e: unknown): Failure {
  if (e instanceof RecoveryNeeded) return { recovery: e };
  return { failed: e };
}

/** The alerts badge: expired batches with stock plus products below their reorder point (one product may count twice). */
export async function countAlerts(db: DbAdapter): Promise<number> {
  const [expired, low] = await Promise.all([expiredBatches(db), lowStock(db)]);
  return expired.length + low.length;
}

const logFailure = (what: string) => (e: unknown) => console.error(what, e);

/** The one view shown beside the register, by its key, under its own error boundary. */
export function ViewFor({ view, go, lang }: { view: string; go: (v: string) => void; lang: Lang }) {
  return (
    <ErrorBoundary where={`the ${view} view`} lang={lang}>
      {viewOf(view, go)}
    </ErrorBoundary>
  );
}

/** The view of a key; any other key gives the cash view. */
function viewOf(view: string, go: (v: string) => void): ReactNode {
  switch (view) {
    case "pos":
      return null;
    case "dashboard":
      return <views.DashboardView go={go} />;
    case "products":
      return <views.ProductsView />;
    case "inventory":
      return <views.InventoryView />;
    case "purchasing":
      return <views.PurchasingView />;
    case "suppliers":
      return <views.SuppliersView />;
    case "alerts":
      return <views.AlertsView />;
    case "barcodes":
      return <views.BarcodesView />;
    case "help":
      return <views.HelpView />;
    case "settings":
      return <views.SettingsView />;
    default:
      return <views.CashView />;
  }
}

/** The root under a last boundary, for a fault outside every view (a gate, the frame itself). */
export function AppRoot({ probe }: { probe?: ReactNode } = {}) {
  return (
    <ErrorBoundary where="the application" lang={storedLang()}>
      <AppScreens probe={probe} />
    </ErrorBoundary>
  );
}

function AppScreens({ probe }: { probe?: ReactNode }) {
  const [lang, setLangState] = useState<Lang>(storedLang);
  const [db, setDb] = useState<DbAdapter | null>(null);
  const [vault, setVault] = useState<VaultRecord | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [names, setNames] = useState({ rate: 4100, nameEn: "My Pharmacy", nameKm: "ឱសថស្ថាន" });
  const [setupNeeded, setSetupNeeded] = useState(false);
  const [termsNeeded, setTermsNeeded] = useState(false);
  const [user, setUser] = useState<UserRow | null>(null);
  const [view, setView] = useState<string>("pos");
  const focus = useRef<ViewFocus | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [alertCount, setAlertCount] = useState(0);
  const [locked, setLocked] = useState(false);
  const [weakBanner, setWeakBanner] = useState(false);
  const [recoveryBanner, setRecoveryBanner] = useState(true);
  const [gateWanted, setGateWanted] = useState(true);
  const [notices, setNotices] = useState<ResetEvent[]>([]);
  const [bannerEvents, setBannerEvents] = useState<ResetEvent[]>([]);
  const [updateAvailable, setUpdateAvailable] = useState<UpdateOffer | null>(null);
  const [updateBanner, setUpdateBanner] = useState(true);
  const [drawerPrompt, setDrawerPrompt] = useState<DrawerPrompt>(null);
  const [closeProblem, setCloseProblem] = useState<BackupProblem | null>(null);
  const [restarted, setRestarted] = useState(false);
  const step = bootStep.use();
  const exitAnswer = useRef<((a: ExitAnswer) => void) | null>(null);
  const desktop = isDesktopShell();
  const fresh = useMemo(() => new URLSearchParams(window.location.search).has("fresh"), []);

  // Read by the close handler, which is installed once per database.
  const live = useRef({ user, locked });
  live.current = { user, locked };

  useEffect(() => {
    let current = true;
    startOnce().then(
      (s: Started) => {
        if (!current) return;
        setVault(s.vault);
        setNames({ rate: s.rate, nameEn: s.nameEn, nameKm: s.nameKm });
        if (s.lang) setLangState(s.lang);
        setSetupNeeded(s.setupNeeded);
        setTermsNeeded(s.termsNeeded);
        setDb(s.db);
        // Development builds only: the browser tests read what the screens wrote.
        if (import.meta.env.DEV) (window as { __appDb?: DbAdapter }).__appDb = s.db;
      },
      (e: unknown) => {
        if (current) setFailure(failureOf(e));
      },
    );
    return () => {
      current = false;
    };
  }, []);

  // The page's language on its root: dialogs and the sign-in screen, outside
  // the frame, take the Khmer type scale too.
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);

  const setLang = useCallback(
    (next: Lang) => {
      setLangState(next);
      rememberLang(next);
      if (!db) return;
      void runBetweenTransactions(db, () =>
        db.run(
          "INSERT INTO settings(key, value) VALUES('ui_lang', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          [next],
        ),
      ).catch(logFailure("saving the language failed"));
    },
    [db],
  );

  const bumpRefresh = useCallback(() => setRefresh((n) => n + 1), []);

  const signedIn = useCallback((u: UserRow, info: { weakPin: boolean }) => {
    setUser(u);
    setLocked(false);
    setWeakBanner(info.weakPin);
    setGateWanted(true);
    setRestarted(takeRestartNotice());
    setView(startView(u.role));
    focus.current = null;
  }, []);

  /** Sign-in answers id, name and role; the context carries the user's whole row. */
  const signInWith = useCallback(
    async (u: PinUser, info: { weakPin: boolean }) => {
      let row: UserRow | undefined;
      try {
        row = await db?.get<UserRow>("SELECT * FROM users WHERE id = ?", [u.id]);
      } catch (e) {
        console.error("reading the signed-in user failed", e);
      }
      const who = row ?? { ...u, pin_hash: null, active: 1 };
      // The sign-in screen refuses a role the program does not know; a row changed since is refused here.
      if (!isRole(who.role)) return console.error("signing in refused: the account's role is unknown");
      signedIn(who, info);
    },
    [db, signedIn],
  );

  const logout = useCallback(() => {
    if (db && user) void signOut(db, user, "manual").catch(logFailure("writing the sign-out failed"));
    clearOwnerConfirm();
    setLocked(false);
    setUser(null);
  }, [db, user]);

  const lock = useCallback(() => {
    clearOwnerConfirm();
    setLocked(true);
  }, []);
  useIdleLock(db, user, locked, lock);

  // Audit sealing: at once, then every 3 minutes, signed in or not.
  useEffect(() => {
    if (!db) return;
    const seal = () => void sealAuditLog(db).catch(logFailure("sealing the audit log failed"));
    seal();
    const timer = setInterval(seal, SEAL_EVERY_MS);
    return () => clearInterval(timer);
  }, [db]);

  // The update look (desktop only): at once, then hourly; only the first failure is reported.
  useEffect(() => {
    if (!db || !desktop) return;
    let current = true;
    const look = (first: boolean) =>
      lookForUpdate(db).then(
        (offer) => {
          if (current && offer) setUpdateAvailable(offer);
        },
        (e: unknown) => {
          if (first) console.error("the daily update look failed", e);
        },
      );
    void look(true);
    const timer = setInterval(() => void look(false), UPDATE_LOOK_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [db, desktop]);

  // The close steps (desktop only), installed once the database is handed over.
  useEffect(() => {
    const bridge = shellBridge();
    if (!db || !bridge) return;
    let remove: (() => void) | null = null;
    let current = true;
    void installCloseHandler(bridge, {
      signedInUnlocked: () => live.current.user !== null && !live.current.locked,
      drawerOpen: async () => (await openDrawerSession(db)) !== null,
      askExit: () =>
        new Promise<ExitAnswer>((resolve) => {
          exitAnswer.current = resolve;
          setDrawerPrompt("exit");
        }),
      seal: () => sealAuditLog(db),
      backup: () => closeTimeBackup(db),
      closeDisplay: closeCustomerDisplay,
      destroy: () => bridge.invoke("plugin:window|destroy", {}),
    }).then(
      (stop) => {
        if (current) remove = stop;
        else stop();
      },
      logFailure("installing the close handler failed"),
    );
    return () => {
      current = false;
      remove?.();
    };
  }, [db]);

  const answerExit = (answer: ExitAnswer) => {
    setDrawerPrompt(null);
    const resolve = exitAnswer.current;
    exitAnswer.current = null;
    resolve?.(answer);
  };

  // The drawer prompt whenever the signed-in user changes.
  const userId = user?.id;
  useEffect(() => {
    if (!db) return;
    if (userId === undefined) {
      setDrawerPrompt((p) => (p === "open" ? null : p));
      return;
    }
    let current = true;
    openDrawerSession(db).then(
      (session) => {
        if (current && !session) setDrawerPrompt((p) => p ?? "open");
      },
      logFailure("reading the drawer failed"),
    );
    return () => {
      current = false;
    };
  }, [db, userId]);

  // Owner PIN reset notices, read again for every database and user.
  const isOwner = user?.role === "owner";
  useEffect(() => {
    setNotices([]);
    setBannerEvents([]);
    if (!db || userId === undefined || !isOwner) return;
    let current = true;
    resetNoticesFor(db, userId).then((events) => {
      if (current) setNotices(events);
    }, logFailure("reading the reset notice failed"));
    resetBannerEvents(db).then((events) => {
      if (current) setBannerEvents(events);
    }, logFailure("reading the reset line failed"));
    return () => {
      current = false;
    };
  }, [db, userId, isOwner]);

  // The owner's notice of a close-time backup that was not made.
  useEffect(() => {
    setCloseProblem(null);
    if (!db || !desktop || userId === undefined || !isOwner) return;
    let current = true;
    backupProblem(db).then((p) => {
      if (current) setCloseProblem(p);
    }, logFailure("reading the backup notice failed"));
    return () => {
      current = false;
    };
  }, [db, desktop, userId, isOwner]);

  // The alerts badge: expired batches with stock plus products below their reorder point.
  useEffect(() => {
    if (!db || userId === undefined) return;
    let current = true;
    countAlerts(db).then(
      (n) => {
        if (current) setAlertCount(n);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [db, userId, refresh]);

  const go = useCallback(
    (next: string, f?: ViewFocus) => {
      if (!user || !canSeeView(user.role, next)) return;
      focus.current = f ?? null;
      // Each view opens at its top; one asked to focus a row scrolls to it itself.
      if (next !== view && !f) window.scrollTo(0, 0);
      setView(next);
    },
    [user, view],
  );

  const context = useMemo<AppContextValue | null>(() => {
    if (!db || !user) return null;
    return {
      db,
      lang,
      setLang,
      user,
      rate: names.rate,
      nameEn: names.nameEn,
      nameKm: names.nameKm,
      applySettings: (s) => setNames({ rate: s.rate, nameEn: s.nameEn, nameKm: s.nameKm }),
      refresh,
      bumpRefresh,
      t: (key) => translate(lang, key),
      tf: (key, vars) => translateWith(lang, key, vars),
      go,
      takeFocus: () => {
        const f = focus.current;
        focus.current = null;
        return f;
      },
      locked,
      vault,
      setRecoverySaved: () => setVault((v) => (v ? { ...v, recoverySaved: true } : v)),
      updateAvailable,
      setUpdateAvailable,
      ownPinChanged: () => setWeakBanner(false),
    };
  }, [db, user, lang, setLang, names, refresh, bumpRefresh, go, locked, vault, updateAvailable]);

  if (failure && "recovery" in failure)
    return <views.RecoveryScreen lang={lang} setLang={setLang} reason={failure.recovery.reason} />;
  if (failure)
    return (
      <div className="boot-fail" lang={lang}>
        <h1>Quenby</h1>
        <p className="note danger-note">{translate(lang, "start_failed") + startFailureDetails(failure.failed, lang)}</p>
      </div>
    );
  if (!db)
    return (
      <div className="boot-wait" lang={lang}>
        Quenby…
        {step && (
          <p className="boot-step" role="status">
            {translateWith(lang, "index_progress", { n: step.made + 1, m: step.total })}
          </p>
        )}
      </div>
    );
  // The day's backup runs behind every screen from here on.
  const line = desktop ? <BackupLine lang={lang} /> : null;
  if (termsNeeded)
    return (
      <>
        <TermsScreen db={db} lang={lang} setLang={setLang} onAccepted={() => setTermsNeeded(false)} />
        {line}
      </>
    );
  if (setupNeeded)
    return (
      <>
        <SetupScreen
          db={db}
          lang={lang}
          setLang={setLang}
          onDone={(owner, n) => {
            setNames((s) => ({ ...s, nameEn: n.en, nameKm: n.km }));
            setSetupNeeded(false);
            void signInWith(owner, { weakPin: false });
          }}
        />
        {line}
      </>
    );
  if (!user || !context)
    return (
      <>
        <SignInScreen
          db={db}
          lang={lang}
          setLang={setLang}
          isDemo={!desktop && !fresh}
          onLogin={(u, info) => void signInWith(u, info)}
        />
        {line}
      </>
    );

  const t = context.t;
  const needsKey = needsRecoveryPrompt(vault);
  const noticeUp = isOwner && notices.length > 0 && !locked;
  const banners: ReactNode[] = [];
  if (restarted) banners.push(<RestartBanner key="restart" db={db} lang={lang} onDismiss={() => setRestarted(false)} />);
  if (isOwner && view === "dashboard" && bannerEvents.length > 0)
    banners.push(<ResetNoticeBanner key="resets" lang={lang} events={bannerEvents} />);
  if (isOwner && closeProblem)
    banners.push(
      <BackupProblemBanner key="backup" db={db} lang={lang} problem={closeProblem} onGone={() => setCloseProblem(null)} />,
    );
  if (isOwner && weakBanner)
    banners.push(
      <div key="pin" className="app-banner" role="status">
        <span>{t("pin_short_owner")}</span>
        <button
          type="button"
          className="btn btn-out btn-sm"
          onClick={() => {
            setWeakBanner(false);
            go("settings");
          }}
        >
          {t("change_now")}
        </button>
        <button type="button" className="btn-ghost btn-sm" onClick={() => setWeakBanner(false)}>
          {t("dismiss")}
        </button>
      </div>,
    );
  if (needsKey && recoveryBanner)
    banners.push(
      <div key="recovery" className="app-banner" role="status">
        <span>{t(isOwner ? "recovery_banner" : "recovery_banner_staff")}</span>
        {isOwner && (
          <button type="button" className="btn btn-out btn-sm" onClick={() => setGateWanted(true)}>
            {t("recovery_print_now")}
          </button>
        )}
        <button type="button" className="btn-ghost btn-sm" onClick={() => setRecoveryBanner(false)}>
          {t("dismiss")}
        </button>
      </div>,
    );
  if (updateAvailable && isOwner && updateBanner && view !== "settings")
    banners.push(
      <div key="update" className="app-banner sage" role="status">
        <span>{context.tf("update_ready_banner", { v: updateAvailable.version })}</span>
        <button type="button" className="btn btn-out btn-sm" onClick={() => go("settings")}>
          {t("update_ready_open")}
        </button>
        <button type="button" className="btn-ghost btn-sm" onClick={() => setUpdateBanner(false)}>
          {t("dismiss")}
        </button>
      </div>,
    );

  const hasRegister = canSeeView(user.role, "pos");
  return (
    <AppContext.Provider value={context}>
      <ToastProvider>
        <div style={{ display: "contents" }} inert={locked}>
          {needsKey && isOwner && gateWanted && !locked && (
            <ErrorBoundary where="the recovery sheet" lang={lang} onClose={() => setGateWanted(false)}>
              <views.RecoverySheetDialog mode="gate" onClose={() => setGateWanted(false)} />
            </ErrorBoundary>
          )}
          <AppShell view={view} setView={go} alertCount={alertCount} onLogout={logout} banner={banners}>
            {hasRegister && (
              <div hidden={view !== "pos"} style={{ display: view === "pos" ? "contents" : "none" }}>
                <ErrorBoundary where="the register" lang={lang}>
                  <views.RegisterView active={view === "pos"} />
                </ErrorBoundary>
              </div>
            )}
            <ViewFor key={view} view={view} go={go} lang={lang} />
            {probe}
          </AppShell>
          {noticeUp && (
            // Closing a notice that failed to show leaves it unread, for the next sign-in.
            <ErrorBoundary where="the reset notice" lang={lang} onClose={() => setNotices([])}>
              <ResetNoticeDialog
                lang={lang}
                events={notices}
                onRead={() => {
                  const shown = notices;
                  setNotices([]);
                  void markResetNoticesRead(db, user.id, shown).catch(logFailure("saving the reset notice failed"));
                }}
              />
            </ErrorBoundary>
          )}
          {drawerPrompt === "open" && !locked && !noticeUp && (
            <ErrorBoundary where="the drawer prompt" lang={lang} onClose={() => setDrawerPrompt(null)}>
              <views.DrawerDialog
                mode="open"
                prompt
                onClose={() => setDrawerPrompt(null)}
                onDone={() => {
                  setDrawerPrompt(null);
                  bumpRefresh();
                }}
              />
            </ErrorBoundary>
          )}
          {drawerPrompt === "exit" && !locked && (
            // A close prompt that cannot show must not keep the program open: closing it skips, as its Skip does.
            <ErrorBoundary where="the closing drawer prompt" lang={lang} onClose={() => answerExit("go")}>
              <views.DrawerDialog
                mode="close"
                prompt
                onDone={() => answerExit("go")}
                onSkip={() => answerExit("go")}
                onClose={() => answerExit("stay")}
              />
            </ErrorBoundary>
          )}
        </div>
        {locked && (
          <div className="lock-layer">
            <SignInScreen
              db={db}
              lang={lang}
              setLang={setLang}
              isDemo={false}
              only={{ id: user.id, name: user.name, role: user.role, pin_hash: null, active: 1 }}
              onLogin={(u) => {
                if (u.id === user.id) setLocked(false);
              }}
              onSwitchUser={logout}
            />
          </div>
        )}
        {line}
      </ToastProvider>
    </AppContext.Provider>
  );
}
