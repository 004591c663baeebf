// The signed-in frame: the sidebar with the menu, the rate note, the language
// switch and sign-out; the top bar; the narrow layout's tab bar and sheet.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useApp, type ViewKey } from "../shell/appContext";
import { LangSwitch } from "./LangSwitch";
import { defaultNavOrder, loadNavOrder, menuFor, NAV_ICONS } from "./nav";
import { Clamp, Icon, installEndKeys, LogoMark, usePullToRefresh } from "../shell/ui";
import { todayText } from "../i18n/dates";
import { useToday } from "../shell/today";
import { formatRiel } from "../ledger/money";

export interface AppShellProps {
  view: string;
  setView: (view: string) => void;
  alertCount: number;
  onLogout: () => void;
  banner?: ReactNode;
  children?: ReactNode;
}

function Badge({ count }: { count: number }) {
  return count > 0 ? <span className="bdg">{count}</span> : null;
}

function RateNote({ rate, lang }: { rate: number; lang: string }) {
  return (
    <div className="rate-note">
      $1 = <b>{formatRiel(rate, lang)}</b>
    </div>
  );
}

export function AppShell({ view, setView, alertCount, onLogout, banner, children }: AppShellProps) {
  const { db, lang, setLang, rate, nameEn, nameKm, user, t, refresh, bumpRefresh } = useApp();
  const [order, setOrder] = useState<ViewKey[]>([...defaultNavOrder]);
  const [sheetOpen, setSheetOpen] = useState(false);
  const mainRef = useRef<HTMLDivElement>(null);
  const { pull, busy } = usePullToRefresh(mainRef, bumpRefresh);
  useEffect(installEndKeys, []);

  useEffect(() => {
    let live = true;
    void loadNavOrder(db).then((o) => {
      if (live) setOrder(o);
    });
    return () => {
      live = false;
    };
  }, [db, refresh]);

  useEffect(() => {
    if (!sheetOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setSheetOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [sheetOpen]);

  const menu = menuFor(user.role, order);
  const tabs = menu.slice(0, 4);
  const rest = menu.slice(4);
  const choose = (key: ViewKey) => {
    setSheetOpen(false);
    setView(key);
  };
  const badgeOf = (key: ViewKey) => (key === "alerts" ? <Badge count={alertCount} /> : null);
  const initial = [...(user.name ?? "")][0] ?? "";
  const today = todayText(lang, useToday());

  return (
    <div className="shell" lang={lang === "km" ? "km" : "en"}>
      <aside className="sidebar">
        <div className="wordmark">
          <span style={{ width: 34, display: "inline-flex", justifyContent: "center" }}>
            <LogoMark h={40} />
          </span>
          <span className="wm-text">
            <span className="name">
              QNB <span className="nm2">Quenby</span>
            </span>
            <Clamp className="sub" text={lang === "km" ? nameKm : nameEn} />
          </span>
        </div>
        <nav className="nav" aria-label="Main">
          {menu.map((key) => (
            <button
              key={key}
              type="button"
              className={key === view ? "on" : undefined}
              aria-current={key === view ? "page" : "false"}
              title={t(key)}
              aria-label={t(key)}
              onClick={() => setView(key)}
            >
              <Icon n={NAV_ICONS[key]} s={19} />
              <span className="txt">{t(key)}</span>
              {badgeOf(key)}
            </button>
          ))}
        </nav>
        <div className="side-foot">
          <RateNote rate={rate} lang={lang} />
          <LangSwitch lang={lang} setLang={setLang} className="lang-sw" />
          <button type="button" className="logout" title={t("logout")} onClick={onLogout}>
            <span className="avatar">{initial}</span>
            <span className="txt" style={{ minWidth: 0, textAlign: "start" }}>
              <b style={{ display: "block", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
                {user.name}
              </b>
              <span style={{ display: "block", fontSize: "max(var(--fs-floor), .76rem)" }}>{t("logout")}</span>
            </span>
          </button>
        </div>
      </aside>

      <div className="main" ref={mainRef}>
        {banner}
        {(pull > 0 || busy) && (
          <div className={busy ? "ptr busy" : "ptr"} aria-hidden="true" style={{ opacity: Math.min(1, pull / 40) }}>
            <span style={{ display: "inline-flex", transform: busy ? undefined : `rotate(${pull * 4}deg)` }}>
              <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round">
                <path d="M20 12a8 8 0 1 1-2.34-5.66M20 4v4.5h-4.5" />
              </svg>
            </span>
          </div>
        )}
        <header className="topbar">
          <div>
            <h1>{t(view)}</h1>
            <div className="crumb">{today}</div>
          </div>
          <div className="top-actions" />
        </header>
        <main
          className={`content ${pull > 0 && !busy ? "ptr-move" : "ptr-home"}`}
          style={pull > 0 ? { transform: `translateY(${pull}px)` } : undefined}
        >
          {children}
        </main>
      </div>

      <nav className="m-tabs" aria-label="Main (phone)">
        {tabs.map((key) => (
          <button
            key={key}
            type="button"
            className={key === view ? "on" : undefined}
            aria-current={key === view ? "page" : "false"}
            onClick={() => choose(key)}
          >
            <Icon n={NAV_ICONS[key]} s={22} />
            <span className="lbl">{t(key)}</span>
            {badgeOf(key)}
          </button>
        ))}
        <button
          type="button"
          className={sheetOpen ? "on" : undefined}
          aria-expanded={sheetOpen}
          aria-haspopup="dialog"
          onClick={() => setSheetOpen((o) => !o)}
        >
          <Icon n="menu" s={22} />
          <span className="lbl">{t("more")}</span>
          {rest.includes("alerts") && <Badge count={alertCount} />}
        </button>
      </nav>

      {sheetOpen && (
        <div className="m-scrim" onClick={() => setSheetOpen(false)}>
          <div className="m-sheet" role="dialog" aria-label={t("more")} onClick={(e) => e.stopPropagation()}>
            {rest.length > 0 && (
              <nav aria-label="More views">
                {rest.map((key) => (
                  <button
                    key={key}
                    type="button"
                    className={key === view ? "m-row on" : "m-row"}
                    aria-current={key === view ? "page" : "false"}
                    onClick={() => choose(key)}
                  >
                    <Icon n={NAV_ICONS[key]} s={19} />
                    <span>{t(key)}</span>
                    {badgeOf(key)}
                  </button>
                ))}
              </nav>
            )}
            <div className="m-sheet-foot">
              <RateNote rate={rate} lang={lang} />
              <LangSwitch lang={lang} setLang={setLang} className="lang-sw m-lang" />
              <button type="button" className="m-logout" onClick={onLogout}>
                <span className="avatar">{initial}</span>
                <span>{t("logout")}</span>
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
