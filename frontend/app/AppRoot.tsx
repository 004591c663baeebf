// The application root: runs the start once, shows the gates (terms, setup,
// sign-in), and around the signed-in frame keeps the idle lock, the drawer
// prompt, the owner's notices and banners, the alerts badge, the timers and
// the desktop's close steps. It owns the state behind the application context.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isRole } from "../ledger/approvals";
import { signOut, userRow, type PinUser, type UserRow } from "../ledger/pins";
import { markResetNoticesRead } from "../ledger/resetNotices";
import { clearOwnerConfirm } from "../security/ownerConfirm";
import { ResetNoticeDialog } from "../security/ResetNotices";
import { SetupScreen } from "../security/SetupScreen";
import { SignInScreen } from "../security/SignInScreen";
import { needsRecoveryPrompt, supportCanHelp } from "../security/vault";
import { AppContext, canSeeView, isDesktopShell, startView, type AppContextValue, type ViewFocus } from "../shell/appContext";
import { AppShell } from "./AppShell";
import { BackupLine } from "./BackupStatus";
import { ExportCloseQuestion } from "./ExportCloseQuestion";
import { Banners, useBannerFlags } from "./Banners";
import { bootStep, startFailureDetails, storedLang } from "./boot";
import { translate, translateWith, type Lang } from "../i18n";
import { useIdleLock } from "../shell/idleLock";
import { checkToday } from "../shell/today";
import { logFailure, useAlertCount, useOwnerNotices, useSealing, useUpdateLook } from "./rootEffects";
import { TermsScreen } from "./TermsScreen";
import { ErrorBoundary, ToastProvider } from "../shell/ui";
import { useDrawerPrompt } from "./useDrawerPrompt";
import { useStart } from "./useStart";
import { views } from "./views";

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

/** The database's check on the start screen: its words, and its share once the backend tells it. */
function CheckLine({ lang, share }: { lang: Lang; share: number | null }) {
  const percent = share === null ? null : Math.floor(share * 100);
  return (
    <div className="boot-step boot-check">
      <p role="status">{translate(lang, "db_checking")}</p>
      {percent !== null && (
        <div className="boot-share">
          <div className="ubar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
            <i style={{ width: `${percent}%` }} />
          </div>
          <span>{percent}%</span>
        </div>
      )}
    </div>
  );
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
  const { lang, setLang, db, vault, setVault, failure, names, setNames, setupNeeded, setSetupNeeded, termsNeeded, setTermsNeeded, updates } =
    useStart();
  const [user, setUser] = useState<UserRow | null>(null);
  const [view, setView] = useState<string>("pos");
  const focus = useRef<ViewFocus | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [locked, setLocked] = useState(false);
  const [gateWanted, setGateWanted] = useState(true);
  const banners = useBannerFlags();
  const step = bootStep.use();
  const desktop = isDesktopShell();
  const fresh = useMemo(() => new URLSearchParams(window.location.search).has("fresh"), []);

  const bumpRefresh = useCallback(() => setRefresh((n) => n + 1), []);

  const { signedIn: bannersSignedIn } = banners;
  const signedIn = useCallback(
    (u: UserRow, info: { weakPin: boolean }) => {
      setUser(u);
      setLocked(false);
      bannersSignedIn(info.weakPin);
      setGateWanted(true);
      setView(startView(u.role));
      focus.current = null;
    },
    [bannersSignedIn],
  );

  /** Sign-in answers id, name and role; the context carries the user's whole row. */
  const signInWith = useCallback(
    async (u: PinUser, info: { weakPin: boolean }) => {
      let row: UserRow | undefined;
      try {
        if (db) row = await userRow(db, u.id);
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
  // Signed in or unlocked the next morning, perhaps after the machine slept through midnight: the screens move to the new day.
  const signedInId = user?.id;
  useEffect(() => {
    if (signedInId !== undefined && !locked) checkToday();
  }, [signedInId, locked]);

  useSealing(db);
  const [updateAvailable, setUpdateAvailable] = useUpdateLook(db, desktop);
  const { drawerPrompt, clearPrompt, answerExit, exportQuestion, answerExports } = useDrawerPrompt(db, user, locked);
  const isOwner = user?.role === "owner";
  const { notices, setNotices, bannerEvents, closeProblem, setCloseProblem } = useOwnerNotices(db, user?.id, isOwner, desktop);
  const alertCount = useAlertCount(db, user?.id, refresh);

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
      ownPinChanged: () => banners.hide("weakPin"),
    };
  }, [db, user, lang, setLang, names, refresh, bumpRefresh, go, locked, vault, setVault, setNames, updateAvailable, setUpdateAvailable, banners.hide]);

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
        {step?.step === "indexes" && (
          <p className="boot-step" role="status">
            {translateWith(lang, "index_progress", { n: step.made + 1, m: step.total })}
          </p>
        )}
        {step?.step === "check" && <CheckLine lang={lang} share={step.share} />}
      </div>
    );
  // The day's backup runs behind every screen from here on, and the close may ask about an export on any.
  const line = desktop ? (
    <>
      <BackupLine lang={lang} />
      {exportQuestion && (
        <div className="close-question">
          {/* One that cannot show keeps the window and the export: closing again asks again. */}
          <ErrorBoundary where="the closing export question" lang={lang} onClose={() => answerExports("stay")}>
            <ExportCloseQuestion db={db} lang={lang} failed={exportQuestion.failed} onAnswer={answerExports} />
          </ErrorBoundary>
        </div>
      )}
    </>
  ) : null;
  if (termsNeeded)
    return (
      <>
        <TermsScreen
          db={db}
          lang={lang}
          setLang={setLang}
          onAccepted={() => setTermsNeeded(false)}
          install={{ sealedCopy: supportCanHelp(vault), updates }}
        />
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

  const needsKey = needsRecoveryPrompt(vault);
  const noticeUp = isOwner && notices.length > 0 && !locked;

  const hasRegister = canSeeView(user.role, "pos");
  return (
    <AppContext.Provider value={context}>
      <ToastProvider lang={lang}>
        <div style={{ display: "contents" }} inert={locked}>
          {needsKey && isOwner && gateWanted && !locked && (
            <ErrorBoundary where="the recovery sheet" lang={lang} onClose={() => setGateWanted(false)}>
              <views.RecoverySheetDialog mode="gate" onClose={() => setGateWanted(false)} />
            </ErrorBoundary>
          )}
          <AppShell
            view={view}
            setView={go}
            alertCount={alertCount}
            onLogout={logout}
            banner={
              <Banners
                flags={banners.flags}
                hide={banners.hide}
                view={view}
                resetEvents={bannerEvents}
                closeProblem={closeProblem}
                onCloseProblemGone={() => setCloseProblem(null)}
                onPrintKey={() => setGateWanted(true)}
              />
            }
          >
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
            <ErrorBoundary where="the drawer prompt" lang={lang} onClose={clearPrompt}>
              <views.DrawerDialog
                mode="open"
                prompt
                onClose={clearPrompt}
                onDone={() => {
                  clearPrompt();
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
