// The full-window terms of use, accepted once per database before setup or
// sign-in. No application context exists yet, so texts come straight from
// the dictionary in the given language.
import { useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { translate, type Lang } from "../i18n";
import { LangSwitch } from "./LangSwitch";
import { acceptTerms, pick, TERMS_INTRO, termsSections, type TermsInstall } from "./terms";
import { LogoMark } from "../shell/ui";

export interface TermsScreenProps {
  db: DbAdapter;
  lang: Lang;
  setLang: (lang: Lang) => void;
  onAccepted: () => void;
  /** What this installation does, which two paragraphs state. */
  install: TermsInstall;
}

export function TermsScreen({ db, lang, setLang, onAccepted, install }: TermsScreenProps) {
  const [ticked, setTicked] = useState(false);
  const [saving, setSaving] = useState(false);
  // A second press before the re-render must not write again.
  const pressed = useRef(false);
  const t = (key: string) => translate(lang, key);

  const accept = async () => {
    if (!ticked || pressed.current) return;
    pressed.current = true;
    setSaving(true);
    try {
      await acceptTerms(db);
    } catch (e) {
      // The button stays disabled; the database is in no state to go on.
      console.error("saving the terms acceptance failed", e);
      return;
    }
    onAccepted();
  };

  return (
    <div className="terms-screen" lang={lang}>
      <div className="terms-col">
        <div className="terms-head">
          <LogoMark h={56} />
          <h1 className="terms-title">{t("terms_title")}</h1>
          <p className="terms-intro">{pick(TERMS_INTRO, lang)}</p>
        </div>
        <div className="card terms-card">
          <div className="terms-scroll" data-testid="terms-scroll">
            {termsSections(install).map((s) => (
              <section key={s.title.en}>
                <h3>{pick(s.title, lang)}</h3>
                {s.paragraphs.map((p) => (
                  <p key={p.en}>{pick(p, lang)}</p>
                ))}
              </section>
            ))}
          </div>
          <div className="terms-foot">
            <label className="terms-agree">
              <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />
              <span>{t("terms_agree_label")}</span>
            </label>
            <button type="button" className="btn btn-pri terms-go" disabled={!ticked || saving} onClick={() => void accept()}>
              {t("terms_continue")}
            </button>
          </div>
        </div>
        <LangSwitch lang={lang} setLang={setLang} className="lang-sw terms-lang" />
      </div>
    </div>
  );
}
