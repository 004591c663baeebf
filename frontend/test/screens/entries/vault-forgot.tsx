// The sign-in screen where the build can reset an owner PIN: "Forgot PIN?" and its flow.
import { SignInScreen } from "../../../security/SignInScreen";
import { useApp } from "../../../shell/appContext";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge({ owner_reset_apply: new Error("WRONG_CODE") });

const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export default function VaultForgot() {
  const { db, lang, setLang } = useApp();
  return (
    <div style={LAYER}>
      <SignInScreen db={db} lang={lang} setLang={setLang} isDemo={false} onLogin={() => undefined} />
    </div>
  );
}
