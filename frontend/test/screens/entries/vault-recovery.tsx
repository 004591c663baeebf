// The recovery screen over the whole window, as the root shows it.
import { RecoveryScreen } from "../../../security/RecoveryScreen";
import { useApp } from "../../../shell/appContext";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge({ db_unlock: new Error("That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check with Quenby support that it was made from this computer's request.") });

const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export default function VaultRecovery() {
  const { lang, setLang } = useApp();
  return (
    <div style={LAYER}>
      <RecoveryScreen lang={lang} setLang={setLang} reason="key-unreadable" />
    </div>
  );
}
