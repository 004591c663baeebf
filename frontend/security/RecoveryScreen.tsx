// The whole window when this computer cannot unlock the database: the sealed
// requests support can answer, and the recovery key typed in. Nobody is
// signed in here; the key itself is what unlocks. Support is offered only
// where it can help: a sealed request was found, or the support desk's key is
// configured (a recovery file from another computer may still exist).
import { useEffect, useRef, useState } from "react";
import { translate, translateWith, type Lang } from "../i18n";
import { errorText } from "../ledger/refusals";
import { LogoMark } from "../shell/ui";
import { LangButtons } from "./formParts";
import { pageReload } from "./pageReload";
import {
  RECOVERY_CHARS,
  differingGroups,
  groupsOf4,
  normalizeRecoveryInput,
  recoveryKeyLooksRight,
  requestLines,
  suggestCorrections,
} from "./recoveryKey";
import { leaveNote, recoveryRequests, recoverySupport, unlockWithRecovery, type RecoveryRequestEntry } from "./vault";

/** What the screen makes of the typed text. */
export function readTypedKey(text: string) {
  const { symbols, bad } = normalizeRecoveryInput(text);
  const stray = [...new Set(bad)];
  const valid = stray.length === 0 && recoveryKeyLooksRight(symbols);
  const n = symbols.length;
  const suggestions =
    stray.length === 0 && !valid && n >= RECOVERY_CHARS - 1 && n <= RECOVERY_CHARS + 1 ? suggestCorrections(symbols) : [];
  const suggestion = suggestions.length === 1 ? suggestions[0]! : null;
  const typo = n === RECOVERY_CHARS && stray.length === 0 && !valid;
  const fixGroup = suggestion === null ? 1 : (differingGroups(symbols.padEnd(RECOVERY_CHARS, "-"), suggestion)[0] ?? 1);
  return { symbols, stray, valid, typo, suggestion, fixGroup };
}

export interface RecoveryScreenProps {
  lang: Lang;
  setLang: (lang: Lang) => void;
  reason: "no-key" | "key-unreadable" | "key-mismatch";
}

export function RecoveryScreen({ lang, setLang, reason }: RecoveryScreenProps) {
  const t = (key: string) => translate(lang, key);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  // The refusal as caught: it is worded in the language on screen when shown.
  const [error, setError] = useState<{ failure: unknown } | null>(null);
  // What the backend found: the sealed requests, and whether support keys are configured.
  const [found, setFound] = useState<{ requests: RecoveryRequestEntry[]; support: boolean } | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    const requests = recoveryRequests().then(
      (answer) => {
        // Anything but a list (an old or stand-in backend) reads as no requests.
        const list = Array.isArray(answer) ? answer : [];
        return list.some((e) => e.current) ? list.filter((e) => e.current) : list;
      },
      () => [],
    );
    // Anything but true, a failure included, offers no support: a promise it cannot keep is worse.
    const support = recoverySupport().then(
      (answer) => answer === true,
      () => false,
    );
    void Promise.all([requests, support]).then(([list, keys]) => setFound({ requests: list, support: keys }));
  }, []);

  const typed = readTypedKey(text);
  const requests = found?.requests ?? null;
  const support = found !== null && (found.requests.length > 0 || found.support);

  const unlock = async () => {
    if (!typed.valid || busy) return;
    setBusy(true);
    setError(null);
    try {
      await unlockWithRecovery(typed.symbols);
      leaveNote({
        action: "UNLOCK_WITH_RECOVERY_KEY",
        detail:
          reason === "key-mismatch"
            ? "opened a database copied in from another computer with its recovery key; this computer keeps that key now"
            : "this computer could not unlock the database by itself; opened with the recovery key, which it keeps now",
      });
      pageReload.reload();
    } catch (e) {
      setError({ failure: e });
      setBusy(false);
    }
  };

  const copy = (entry: RecoveryRequestEntry) => {
    navigator.clipboard?.writeText(entry.text).then(
      () => setCopied(entry.text),
      () => undefined,
    );
  };

  return (
    <div className="login-screen pre-screen recovery-screen" lang={lang}>
      <div className="login-col recovery-col">
        <header className="login-head">
          <LogoMark h={56} body="var(--forest)" spike="var(--sage)" />
          <h1 className="recovery-title">{t("recovery_title")}</h1>
        </header>
        <div className="card login-card recovery-card">
          <p>{t(reason === "key-mismatch" ? "recovery_why_copied" : "recovery_why_new")}</p>
          {requests !== null && requests.length > 0 && (
            <>
              <p>
                <b>{t("recovery_call_support")}</b>
              </p>
              <div className="field">
                <span className="field-line">{t("recovery_request_label")}</span>
                {requests.map((entry) => (
                  <div className="recovery-request" key={entry.keyId + entry.text}>
                    <div className="recovery-request-text" translate="no">
                      {requestLines(entry.text).map((line, i) => (
                        <div key={i}>{line}</div>
                      ))}
                    </div>
                    <div className="recovery-request-side">
                      <button type="button" className="btn btn-out btn-sm" onClick={() => copy(entry)}>
                        {t(copied === entry.text ? "recovery_request_copied" : "recovery_request_copy")}
                      </button>
                      <span className="sup-note">{translateWith(lang, "recovery_request_key", { id: entry.keyId })}</span>
                    </div>
                  </div>
                ))}
              </div>
              <p className="note">{t("recovery_request_note")}</p>
            </>
          )}
          {requests !== null && requests.length === 0 && <p className="note">{t(support ? "recovery_no_request" : "recovery_sheet_only")}</p>}
          {found !== null && <p>{t(support ? "recovery_type" : "recovery_type_sheet")}</p>}
          <div className="field">
            <label htmlFor="recovery-key-in">{t("recovery_key")}</label>
            <textarea
              id="recovery-key-in"
              className="key-in"
              rows={3}
              autoFocus
              spellCheck={false}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="characters"
              value={text}
              onChange={(e) => {
                setText(e.target.value);
                setError(null);
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void unlock();
                }
              }}
            />
            <span className="sup-note recovery-count">
              {translateWith(lang, "recovery_count", { n: typed.symbols.length, of: RECOVERY_CHARS })}
              {typed.symbols.length > 0 && <span translate="no"> · {groupsOf4(typed.symbols).join(" ")}</span>}
            </span>
          </div>
          {typed.typo && typed.suggestion === null && (
            <p className="danger-note" role="alert">
              {t(support ? "recovery_typo" : "recovery_typo_sheet")}
            </p>
          )}
          {typed.suggestion !== null && (
            <div className="danger-note recovery-fix" role="alert">
              <span>{translateWith(lang, "recovery_fix", { g: typed.fixGroup })}</span>
              <b className="key-in" translate="no">
                {groupsOf4(typed.suggestion).join(" ")}
              </b>
              <button type="button" className="btn btn-out btn-sm" onClick={() => setText(groupsOf4(typed.suggestion!).join(" "))}>
                {t("recovery_fix_use")}
              </button>
            </div>
          )}
          {typed.stray.length > 0 && (
            <p className="danger-note" role="alert">
              {translateWith(lang, "recovery_bad_chars", { c: typed.stray.join(" ") })}
            </p>
          )}
          {error !== null && (
            <p className="danger-note" role="alert">
              {errorText(error.failure, lang)}
            </p>
          )}
          <button type="button" className="btn btn-pri recovery-unlock" disabled={!typed.valid || busy} onClick={() => void unlock()}>
            {busy ? "…" : t("recovery_unlock")}
          </button>
          {reason === "key-unreadable" && (
            <>
              <p className="note">{t("recovery_retry_note")}</p>
              <button type="button" className="btn btn-out" onClick={() => pageReload.reload()}>
                {t("recovery_retry")}
              </button>
            </>
          )}
          <p className="note">{t("recovery_none")}</p>
        </div>
        <LangButtons lang={lang} setLang={setLang} label={t("language")} className="login-lang" />
      </div>
    </div>
  );
}
