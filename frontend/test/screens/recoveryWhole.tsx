// The recovery screen over the whole window, as the root shows it, for the
// gallery's entries that stand in for one installation or another.
import { RecoveryScreen, type RecoveryScreenProps } from "../../security/RecoveryScreen";
import { useApp } from "../../shell/appContext";

const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export function RecoveryWhole({ reason }: { reason: RecoveryScreenProps["reason"] }) {
  const { lang, setLang } = useApp();
  return (
    <div style={LAYER}>
      <RecoveryScreen lang={lang} setLang={setLang} reason={reason} />
    </div>
  );
}
