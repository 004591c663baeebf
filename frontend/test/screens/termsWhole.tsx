// The terms of use over the whole window, as the root shows them on a first
// start, for the gallery's entries that stand in for one installation or another.
import { TermsScreen } from "../../app/TermsScreen";
import type { TermsInstall } from "../../app/terms";
import { useApp } from "../../shell/appContext";

const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20, background: "var(--paper, #fff)" } as const;

export function TermsWhole({ install }: { install: TermsInstall }) {
  const { db, lang, setLang } = useApp();
  return (
    <div style={LAYER}>
      <TermsScreen db={db} lang={lang} setLang={setLang} onAccepted={() => undefined} install={install} />
    </div>
  );
}
