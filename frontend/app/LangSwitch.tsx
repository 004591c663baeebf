import type { Lang } from "../i18n";

/** The two language buttons; each keeps its own label in every language. */
export function LangSwitch({ lang, setLang, className = "lang-sw" }: { lang: Lang; setLang: (l: Lang) => void; className?: string }) {
  return (
    <div className={className} role="group" aria-label="Language">
      <button type="button" className={lang === "en" ? "on" : undefined} onClick={() => setLang("en")}>
        EN
      </button>
      <button type="button" className={lang === "km" ? "on" : undefined} onClick={() => setLang("km")}>
        ខ្មែរ
      </button>
    </div>
  );
}
