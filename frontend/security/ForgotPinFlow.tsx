// An owner who forgot his PIN sends a request to support and types back the
// signed reset code with a new PIN; the backend checks the code, counts wrong
// ones and sets the PIN.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { diskErrorKey } from "../data/diskErrors";
import { errText } from "../data/errText";
import { localDate } from "../data/time";
import { isTrivialPin, pinFitsRole, type UserRow } from "../ledger/pins";
import { translate, translateWith, type Lang } from "../i18n";
import { Icon } from "../shell/ui";
import { PinInput } from "./formParts";
import { ownerResetApply, ownerResetRequest, type ResetRequestAnswer } from "./vault";
import { waitText } from "./waitText";

export interface ForgotPinFlowProps {
  lang: Lang;
  owner: Pick<UserRow, "id" | "name">;
  onBack: () => void;
  onDone: () => void;
}

export const BUSY_RETRIES = 3;
export const BUSY_PAUSE_MS = 400;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

type Line = { key: string; values?: Record<string, string | number> };

/** A failure with no answer of its own: a full or failing disk is said as such, anything else sends the owner to support. */
const unavailable = (failure: unknown): Line => ({ key: diskErrorKey(failure) ?? "reset_unavailable" });

/** The error line for a refused reset, and whether a new request is wanted. */
export function resetFailureLine(answer: string, lang: Lang): { line: Line; askAgain: boolean } {
  const wait = /^WAIT (\d+)/.exec(answer);
  if (wait) return { line: { key: "reset_wait", values: { t: waitText(Number(wait[1]), lang) } }, askAgain: false };
  if (answer.startsWith("TYPO")) return { line: { key: "reset_typo" }, askAgain: false };
  if (answer.startsWith("WRONG_CODE")) return { line: { key: "reset_wrong" }, askAgain: true };
  if (answer.startsWith("NO_REQUEST") || answer.startsWith("USED")) return { line: { key: "reset_no_request" }, askAgain: true };
  if (answer.startsWith("BAD_PIN")) return { line: { key: "pin_trivial" }, askAgain: false };
  return { line: unavailable(answer), askAgain: false };
}

export function ForgotPinFlow({ lang, owner, onBack, onDone }: ForgotPinFlowProps) {
  const t = (key: string) => translate(lang, key);
  const [request, setRequest] = useState<ResetRequestAnswer | null>(null);
  const [copied, setCopied] = useState(false);
  const [code, setCode] = useState("");
  const [pin, setPin] = useState("");
  const [pin2, setPin2] = useState("");
  const [shown, setShown] = useState(false);
  const [error, setError] = useState<Line | null>(null);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  const lastText = useRef<string | null>(null);
  const askedFor = useRef<number | null>(null);

  const ask = () => {
    ownerResetRequest(owner.id, localDate(), new Date().toISOString()).then(
      (answer) => {
        if (answer.text !== lastText.current) setCopied(false);
        lastText.current = answer.text;
        setRequest(answer);
      },
      (e: unknown) => setError(unavailable(e)),
    );
  };

  useEffect(() => {
    // Once per owner: StrictMode's second effect run finds the same id here.
    if (askedFor.current === owner.id) return;
    askedFor.current = owner.id;
    ask();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [owner.id]);

  const copy = () => {
    if (!request) return;
    navigator.clipboard?.writeText(request.text).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  const apply = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy || !request) return;
    if (code.replace(/[\s.-]/gu, "").length < 20) return setError({ key: "reset_need_code" });
    if (!pinFitsRole("owner", pin)) return setError({ key: "pin_invalid_owner" });
    if (isTrivialPin(pin)) return setError({ key: "pin_trivial" });
    if (pin !== pin2) {
      setPin("");
      setPin2("");
      return setError({ key: "pin_mismatch" });
    }
    setBusy(true);
    setError(null);
    try {
      for (let attempt = 0; ; attempt++) {
        try {
          await ownerResetApply(owner.id, code, pin, new Date().toISOString());
          break;
        } catch (failure) {
          if (errText(failure).startsWith("BUSY") && attempt < BUSY_RETRIES) {
            await pause(BUSY_PAUSE_MS);
            continue;
          }
          throw failure;
        }
      }
      setCode("");
      setPin("");
      setPin2("");
      setDone(true);
    } catch (failure) {
      const { line, askAgain } = resetFailureLine(errText(failure), lang);
      setError(line);
      if (askAgain) ask();
    } finally {
      setBusy(false);
    }
  };

  const errorText = error ? translateWith(lang, error.key, error.values ?? {}) : "";

  return (
    <div className="forgot-flow">
      <div className="pad-who">
        <button type="button" className="xbtn" aria-label={t("cancel")} onClick={done ? onDone : onBack}>
          <Icon n="arrow" s={18} />
        </button>
        <span className="pad-name">
          <b>{t("forgot_pin_title")}</b> <span className="user-role">{owner.name}</span>
        </span>
      </div>
      {done ? (
        <>
          <p className="note" role="status">
            {t("reset_done")}
          </p>
          <button type="button" className="btn btn-pri" onClick={onDone}>
            {t("reset_sign_in")}
          </button>
        </>
      ) : (
        <form className="forgot-form" onSubmit={(e) => void apply(e)}>
          <div className="field">
            <span className="field-line">1. {t("reset_step_send")}</span>
            {request && (
              <>
                <div className="reset-request" aria-label={t("reset_request_label")} translate="no">
                  {request.text}
                </div>
                <div className="reset-request-side">
                  <button type="button" className="btn btn-out btn-sm" onClick={copy}>
                    {t(copied ? "recovery_request_copied" : "recovery_request_copy")}
                  </button>
                  {request.made !== "" && <span className="sup-note">{translateWith(lang, "reset_made", { d: request.made })}</span>}
                </div>
                <span className="sup-note">{t("reset_send_how")}</span>
              </>
            )}
          </div>
          <div className="field">
            <label htmlFor="reset-code">2. {t("reset_step_code")}</label>
            <textarea
              id="reset-code"
              className="key-in reset-code"
              rows={4}
              placeholder="QNBC …"
              spellCheck={false}
              autoCorrect="off"
              autoComplete="off"
              autoCapitalize="characters"
              value={code}
              onChange={(e) => {
                setCode(e.target.value);
                setError(null);
              }}
            />
          </div>
          <div className="field">
            <span className="field-line">3. {t("reset_step_pin")}</span>
            <label htmlFor="reset-pin">{t("new_pin_owner")}</label>
            <PinInput
              id="reset-pin"
              maxLength={8}
              value={pin}
              onValue={(v) => {
                setPin(v);
                setError(null);
              }}
              shown={shown}
              onShown={setShown}
              t={t}
            />
            <label htmlFor="reset-pin2">{t("confirm_pin")}</label>
            <PinInput
              id="reset-pin2"
              maxLength={8}
              value={pin2}
              onValue={(v) => {
                setPin2(v);
                setError(null);
              }}
              shown={shown}
              t={t}
            />
          </div>
          <p className="pad-line" role="alert">
            {errorText}
          </p>
          <button type="submit" className="btn btn-pri" disabled={busy || !request}>
            {busy ? "…" : t("reset_set_pin")}
          </button>
        </form>
      )}
    </div>
  );
}
