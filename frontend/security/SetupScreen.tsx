// First run: name the pharmacy and make the owner's account, with a PIN or,
// by an explicit choice, without one. Shown before anyone is signed in, so it
// takes the database and the language as props.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { DbAdapter } from "../data/adapter";
import { errText } from "../data/errText";
import { isTrivialPin, noPinChoiceOk, pinFitsRole, type PinUser } from "../ledger/pins";
import { translate, translateWith, type Lang } from "../i18n";
import { capName, Icon, LogoMark, NAME_FIELD, NAME_MAX, NameCount } from "../shell/ui";
import { LangButtons, PinInput } from "./formParts";
import { NoPinChoice } from "./NoPinChoice";
import { setupOwner } from "../ledger/users";
import { ownerConfirm } from "./vault";

export interface SetupScreenProps {
  db: DbAdapter;
  lang: Lang;
  setLang: (lang: Lang) => void;
  onDone: (user: PinUser, names: { en: string; km: string }) => void;
}

type Field = "pharmacy" | "khmer" | "owner" | "pin" | "confirm";
const ORDER: readonly Field[] = ["pharmacy", "khmer", "owner", "pin", "confirm"];

export function SetupScreen({ db, lang, setLang, onDone }: SetupScreenProps) {
  const t = (key: string) => translate(lang, key);
  const [pharmacy, setPharmacy] = useState("");
  const [khmer, setKhmer] = useState("");
  const [owner, setOwner] = useState("");
  const [pin, setPin] = useState("");
  const [confirm, setConfirm] = useState("");
  const [shown, setShown] = useState(false);
  const [noPin, setNoPin] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const [nameTouched, setNameTouched] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [invalid, setInvalid] = useState<ReadonlySet<Field>>(new Set());
  const submitting = useRef(false);
  const refs = useRef<Partial<Record<Field, HTMLInputElement | null>>>({});
  const scrollTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    refs.current.pharmacy?.focus();
    return () => clearTimeout(scrollTimer.current);
  }, []);

  const unmark = (field: Field) =>
    setInvalid((marks) => {
      if (!marks.has(field)) return marks;
      const next = new Set(marks);
      next.delete(field);
      return next;
    });
  // Editing a field takes back the complaint about it.
  const edited = (field: Field, set: (v: string) => void) => (value: string) => {
    set(value);
    setError(null);
    unmark(field);
  };

  const nameMissing = nameTouched && owner.trim() === "";
  const isBad = (field: Field) => invalid.has(field) || (field === "owner" && nameMissing);

  const fail = (key: string, marks: Field[]) => {
    setError(t(key));
    setInvalid(new Set(marks));
  };

  async function submit() {
    if (submitting.current) return;
    if (pharmacy.trim() === "") return fail("setup_need_pharmacy", ["pharmacy"]);
    if (owner.trim() === "") return fail("setup_need_name", ["owner"]);
    if (noPin) {
      if (!noPinChoiceOk("owner", noPin, understood)) return fail("no_pin_tick", []);
    } else {
      if (!pinFitsRole("owner", pin)) return fail("pin_invalid_owner", ["pin"]);
      if (isTrivialPin(pin)) return fail("pin_trivial", ["pin"]);
      if (confirm !== pin) {
        setPin("");
        setConfirm("");
        return fail("pin_mismatch", ["pin", "confirm"]);
      }
    }
    setError(null);
    setInvalid(new Set());
    submitting.current = true;
    setBusy(true);
    const chosenPin = noPin ? null : pin;
    let user: PinUser;
    try {
      user = await setupOwner(db, { name: owner, pin: chosenPin, pharmacyEn: pharmacy, pharmacyKm: khmer });
    } catch (e) {
      // The ledger's own sentence, as it stands.
      setError(errText(e));
      submitting.current = false;
      setBusy(false);
      return;
    }
    // The backend's owner window opens now; where it cannot, the owner is asked again later.
    await ownerConfirm(user.id, chosenPin ?? "").catch(() => undefined);
    const en = pharmacy.trim();
    onDone(user, { en, km: khmer.trim() || en });
  }

  const onEnter = (field: Field) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    if (field === "confirm") return void submit();
    if (field === "owner" && noPin) return;
    refs.current[ORDER[ORDER.indexOf(field) + 1]]?.focus();
  };

  const fieldProps = (field: Field) => ({
    id: `setup-${field}`,
    ref: (el: HTMLInputElement | null) => {
      refs.current[field] = el;
    },
    "aria-invalid": isBad(field) || undefined,
    onKeyDown: onEnter(field),
    onFocus: (e: { currentTarget: HTMLInputElement }) => {
      const el = e.currentTarget;
      clearTimeout(scrollTimer.current);
      // After the on-screen keyboard has had time to open.
      scrollTimer.current = setTimeout(() => el.scrollIntoView({ behavior: "smooth", block: "center" }), 250);
    },
  });

  const pinAccepted = pinFitsRole("owner", pin);
  const pinsMatch = confirm === pin;

  return (
    <div className="setup-screen pre-screen" lang={lang}>
      <LangButtons lang={lang} setLang={setLang} label={t("language")} className="setup-lang" />
      <div className="setup-col">
        <header className="setup-head">
          <LogoMark h={44} body="var(--forest)" spike="var(--sage)" />
          <h1>{t("setup_welcome")}</h1>
          <p className="hint">{t("setup_intro")}</p>
        </header>
        <form
          className="card setup-form"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <h2>{t("pharmacy")}</h2>
          <div className={`field req${isBad("pharmacy") ? " bad" : ""}`}>
            <label htmlFor="setup-pharmacy">{t("pharmacy_name")}</label>
            <input {...fieldProps("pharmacy")} value={pharmacy} required onChange={(e) => edited("pharmacy", setPharmacy)(e.target.value)} />
          </div>
          <div className="field">
            <label htmlFor="setup-khmer">
              {t("khmer_name")} · <span className="hint">{t("optional")}</span>
            </label>
            <input {...fieldProps("khmer")} lang="km" value={khmer} onChange={(e) => setKhmer(e.target.value)} />
          </div>

          <h2>{t("setup_owner_account")}</h2>
          <div className={`field req${isBad("owner") ? " bad" : ""}`}>
            <label htmlFor="setup-owner">{t("your_name")}</label>
            <input
              {...fieldProps("owner")}
              {...NAME_FIELD}
              value={owner}
              required
              autoComplete="off"
              onBlur={() => setNameTouched(true)}
              onChange={(e) => edited("owner", setOwner)(capName(e.target.value))}
            />
            <NameCount value={owner} atCap={translateWith(lang, "name_too_long", { n: NAME_MAX })} />
            {nameMissing && (
              <p className="field-line bad" role="alert">
                {t("name_required")}
              </p>
            )}
          </div>

          {!noPin && (
            <div className="form-grid">
              <div className={`field req${isBad("pin") ? " bad" : ""}`}>
                <label htmlFor="setup-pin">
                  {t("pin_label")} · <span className="hint">{t("pin_hint_owner")}</span>
                </label>
                <PinInput {...fieldProps("pin")} value={pin} onValue={edited("pin", setPin)} shown={shown} onShown={setShown} t={t} />
                {pinAccepted && <p className="field-line good">✓ {t("pin_ok")}</p>}
              </div>
              <div className={`field req${isBad("confirm") ? " bad" : ""}`}>
                <label htmlFor="setup-confirm">{t("confirm_pin")}</label>
                <PinInput
                  {...fieldProps("confirm")}
                  value={confirm}
                  onValue={edited("confirm", setConfirm)}
                  shown={shown}
                  onShown={setShown}
                  t={t}
                />
                {confirm !== "" &&
                  (pinsMatch ? (
                    <p className="field-line good">✓ {t("pins_match")}</p>
                  ) : (
                    <p className="field-line bad" role="alert">
                      {t("pins_differ")}
                    </p>
                  ))}
              </div>
            </div>
          )}

          <NoPinChoice
            t={t}
            role="owner"
            self
            noPin={noPin}
            understood={understood}
            onNoPin={(checked) => {
              setNoPin(checked);
              setError(null);
              setInvalid(new Set());
            }}
            onUnderstood={(checked) => {
              setUnderstood(checked);
              setError(null);
            }}
          />

          {error !== null && (
            <p className="danger-note setup-error" role="alert">
              <Icon n="warn" s={16} /> {error}
            </p>
          )}
          <button type="submit" className="btn btn-pri setup-submit" disabled={busy}>
            {busy ? "…" : t("create_account")}
          </button>
        </form>
      </div>
    </div>
  );
}
