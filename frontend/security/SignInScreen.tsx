// Who is working: account tiles, then a PIN pad (or the keyboard). Given
// `only`, the same screen is the idle lock: the signed-in user's pad alone,
// and no key reaches the application underneath.
import { useCallback, useEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { isRole } from "../ledger/approvals";
import { hasPin, listActiveUsers, signIn, type PinUser, type UserRow } from "../ledger/pins";
import { translate, translateWith, type Lang } from "../i18n";
import { Clamp, Icon, LogoMark } from "../shell/ui";
import { latinDigits } from "../ledger/amount";
import { ForgotPinFlow } from "./ForgotPinFlow";
import { LangButtons } from "./formParts";
import { roleKey } from "./roles";
import { ownerConfirm, ownerResetAvailable } from "./vault";
import { waitText } from "./waitText";

export interface SignInScreenProps {
  db: DbAdapter;
  lang: Lang;
  setLang: (lang: Lang) => void;
  isDemo: boolean;
  onLogin: (user: PinUser, info: { weakPin: boolean }) => void;
  /** Lock mode: the account to unlock. Its `pin_hash` is always null here: never read it. */
  only?: UserRow;
  onSwitchUser?: () => void;
}

/** Keys closer together than this come from a machine (a scanner), not a hand. */
const MACHINE_GAP_MS = 20;
const MAX_DIGITS = 8;
const PAD_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "C", "0", "⌫"] as const;

type Line = { key: string; values?: Record<string, string | number> };
type TileLine = { key: "nopin_locked" | "nopin_cannot" | "role_unknown_signin"; name: string; seconds?: number };

/** The delete key's mark, drawn: not every system font has the ⌫ sign. */
function BackspaceMark() {
  return (
    <svg width={24} height={24} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinejoin="round" strokeLinecap="round" aria-hidden="true">
      <path d="M9 5h10.5A1.5 1.5 0 0 1 21 6.5v11a1.5 1.5 0 0 1-1.5 1.5H9l-6.5-7z" />
      <path d="m12.5 9.5 5 5m0-5-5 5" />
    </svg>
  );
}

const roleLabel = (lang: Lang, role: string) => translate(lang, roleKey(role));

export function SignInScreen({ db, lang, setLang, isDemo, onLogin, only, onSwitchUser }: SignInScreenProps) {
  const t = (key: string) => translate(lang, key);
  const lockMode = only !== undefined;
  const [users, setUsers] = useState<UserRow[]>([]);
  const [selected, setSelected] = useState<UserRow | null>(only ?? null);
  const [pin, setPinState] = useState("");
  // null, a text to show, or "locked" for the live countdown.
  const [message, setMessage] = useState<Line | "locked" | null>(null);
  const [lockUntil, setLockUntil] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [tileLine, setTileLine] = useState<TileLine | null>(null);
  const [resetAvailable, setResetAvailable] = useState(false);
  // The forgotten-PIN flow takes the pad's place while it is open.
  const [forgotOpen, setForgotOpen] = useState(false);

  // Read by the keyboard listener between renders: keys can come faster than React renders.
  const pinRef = useRef("");
  const busy = useRef(false);
  const lastKey = useRef(0);
  const machineTyped = useRef(false);
  const resetAsked = useRef(false);

  const setPin = (value: string) => {
    pinRef.current = value;
    setPinState(value);
  };

  useEffect(() => {
    // Once per mount, also under StrictMode's second effect run.
    if (resetAsked.current) return;
    resetAsked.current = true;
    void ownerResetAvailable().then(setResetAvailable);
  }, []);

  useEffect(() => {
    let live = true;
    listActiveUsers(db).then(
      (rows) => live && setUsers(rows),
      () => live && setUsers([]),
    );
    return () => {
      live = false;
    };
  }, [db]);

  const locked = lockUntil !== null && now < lockUntil;

  useEffect(() => {
    if (lockUntil === null) return;
    const timer = setInterval(() => {
      const at = Date.now();
      setNow(at);
      if (at >= lockUntil) {
        clearInterval(timer);
        setLockUntil(null);
        setMessage((m) => (m === "locked" ? null : m));
      }
    }, 1000);
    return () => clearInterval(timer);
  }, [lockUntil]);

  const backToTiles = () => {
    setSelected(null);
    setPin("");
    setMessage(null);
    setLockUntil(null);
  };

  const typeDigit = (digit: string) => {
    if (locked) return;
    setMessage((m) => (m === "locked" ? m : null));
    setPin((pinRef.current + digit).slice(0, MAX_DIGITS));
  };

  const submit = useCallback(async () => {
    const user = selected;
    const typed = pinRef.current;
    if (!user || typed.length < 4 || locked || busy.current) return;
    busy.current = true;
    try {
      const result = await signIn(db, user.id, typed).catch(() => null);
      setPin("");
      if (result?.ok) {
        // Opens the backend's owner window; sign-in goes on without it.
        if (result.user.role === "owner") await ownerConfirm(result.user.id, typed).catch(() => undefined);
        onLogin(result.user, { weakPin: result.weakPin });
      } else if (result?.reason === "locked") {
        setLockUntil(Date.parse(result.lockedUntil));
        setNow(Date.now());
        setMessage("locked");
      } else if (result?.reason === "wrong" && result.attemptsLeft !== undefined && result.attemptsLeft <= 2) {
        setMessage({ key: "pin_tries_left", values: { n: result.attemptsLeft } });
      } else {
        setMessage({ key: "wrong_pin" });
      }
    } finally {
      busy.current = false;
    }
  }, [db, selected, locked, onLogin]);

  const chooseTile = async (user: UserRow) => {
    setTileLine(null);
    if (busy.current) return;
    // A role the program does not know opens no view: say so before any PIN is asked.
    if (!isRole(user.role)) {
      setTileLine({ key: "role_unknown_signin", name: user.name });
      return;
    }
    if (hasPin(user)) {
      setSelected(user);
      setPin("");
      setMessage(null);
      setLockUntil(null);
      return;
    }
    busy.current = true;
    try {
      const result = await signIn(db, user.id, "").catch(() => null);
      if (result?.ok) {
        if (result.user.role === "owner") await ownerConfirm(result.user.id, "").catch(() => undefined);
        onLogin(result.user, { weakPin: false });
      } else if (result?.reason === "locked") {
        setTileLine({ key: "nopin_locked", name: user.name, seconds: (Date.parse(result.lockedUntil) - Date.now()) / 1000 });
      } else {
        setTileLine({ key: "nopin_cannot", name: user.name });
      }
    } finally {
      busy.current = false;
    }
  };

  const pressPad = (key: (typeof PAD_KEYS)[number]) => {
    machineTyped.current = false;
    if (key === "C") setPin("");
    else if (key === "⌫") setPin(pinRef.current.slice(0, -1));
    else typeDigit(key);
  };

  // One capture listener on the window, replaced when what it decides on changes.
  const handlers = useRef({ typeDigit, submit, backToTiles });
  handlers.current = { typeDigit, submit, backToTiles };
  const hasSelection = selected !== null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (lockMode) e.stopPropagation();
      if (!hasSelection || forgotOpen) return;
      const at = performance.now();
      const fast = at - lastKey.current < MACHINE_GAP_MS;
      lastKey.current = at;
      // A Khmer keyboard's number row types ០-៩: the same digits.
      const digit = latinDigits(e.key);
      if (/^[0-9]$/.test(digit)) {
        e.preventDefault();
        if (fast) machineTyped.current = true;
        handlers.current.typeDigit(digit);
      } else if (e.key === "Backspace") {
        e.preventDefault();
        setPin(pinRef.current.slice(0, -1));
      } else if (e.key === "Enter") {
        e.preventDefault();
        if (machineTyped.current || fast) {
          // A scanned code is not a PIN: drop it without costing a miss.
          machineTyped.current = false;
          setPin("");
        } else {
          void handlers.current.submit();
        }
      } else if (e.key === "Escape" && !lockMode) {
        handlers.current.backToTiles();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [hasSelection, selected?.id, locked, lockMode, forgotOpen]);

  // Kept for the forgotten-PIN flow: owners with a PIN, in sign-in mode, where the build can reset.
  const canForget = !lockMode && resetAvailable && selected?.role === "owner" && hasPin(selected);

  const lineText = (line: Line | "locked") =>
    line === "locked"
      ? translateWith(lang, "pin_locked", { t: waitText(((lockUntil ?? now) - now) / 1000, lang) })
      : translateWith(lang, line.key, line.values ?? {});

  const dots = Math.max(4, pin.length);

  return (
    <div className={`login-screen pre-screen${lockMode ? " lock-mode" : ""}`} lang={lang}>
      <div className="login-col">
        <header className="login-head">
          <LogoMark h={64} body="var(--forest)" spike="var(--sage)" />
          <h1 className="login-brand">Quenby</h1>
          <p className="login-sub">{t(lockMode ? "lock_title" : "who")}</p>
        </header>

        <div className="card login-card">
          {selected === null ? (
            <>
              {tileLine && (
                <p className="danger-note" role="alert">
                  {translateWith(lang, tileLine.key, {
                    name: tileLine.name,
                    t: waitText(tileLine.seconds ?? 0, lang),
                  })}
                </p>
              )}
              <div className="user-tiles">
                {users.map((u) => (
                  <button key={u.id} type="button" className="user-tile" onClick={() => void chooseTile(u)}>
                    <span className="avatar user-badge" aria-hidden="true">
                      {Array.from(u.name)[0] ?? "?"}
                    </span>
                    <Clamp className="user-name" text={u.name} />
                    <span className="user-role">
                      {roleLabel(lang, u.role)}
                      {!hasPin(u) && ` · ${t("no_pin")}`}
                    </span>
                  </button>
                ))}
              </div>
            </>
          ) : forgotOpen ? (
            <ForgotPinFlow
              lang={lang}
              owner={selected}
              onBack={() => setForgotOpen(false)}
              onDone={() => {
                setForgotOpen(false);
                setPin("");
                setMessage(null);
                setLockUntil(null);
              }}
            />
          ) : (
            <div className="pin-pad-wrap">
              <div className="pad-who">
                {!lockMode && (
                  <button type="button" className="xbtn" aria-label={t("back")} onClick={backToTiles}>
                    <Icon n="arrow" s={18} />
                  </button>
                )}
                <span className="avatar user-badge" aria-hidden="true">
                  {Array.from(selected.name)[0] ?? "?"}
                </span>
                <span className="pad-name">
                  <b>{selected.name}</b> <span className="user-role">{roleLabel(lang, selected.role)}</span>
                </span>
              </div>
              <div className="pin-dots" aria-label={t("pin_label")} data-count={pin.length}>
                {Array.from({ length: dots }, (_, i) => (
                  <i key={i} className={i < pin.length ? "on" : undefined} />
                ))}
              </div>
              <p className="pad-line" role="alert">
                {message !== null ? lineText(message) : ""}
              </p>
              <div className="pin-pad">
                {PAD_KEYS.map((key) => (
                  <button
                    key={key}
                    type="button"
                    className={`pad-key${key === "C" || key === "⌫" ? " pad-fn" : ""}`}
                    disabled={locked}
                    aria-label={key === "C" ? t("clear") : key === "⌫" ? t("pin_delete") : key}
                    onClick={() => pressPad(key)}
                  >
                    {key === "⌫" ? <BackspaceMark /> : key}
                  </button>
                ))}
              </div>
              <button
                type="button"
                className="btn btn-pri pad-ok"
                disabled={locked || pin.length < 4}
                onClick={() => void submit()}
              >
                {t("pin_enter")}
              </button>
              {canForget && (
                <button type="button" className="btn-ghost pad-forgot" onClick={() => setForgotOpen(true)}>
                  {t("forgot_pin")}
                </button>
              )}
              {lockMode && onSwitchUser && (
                <button type="button" className="btn-ghost pad-switch" onClick={onSwitchUser}>
                  {t("switch_user")}
                </button>
              )}
            </div>
          )}
        </div>

        {isDemo && <p className="hint demo-hint">{t("demo_pins")}</p>}
        <LangButtons lang={lang} setLang={setLang} label={t("language")} className="login-lang" />
      </div>
    </div>
  );
}
