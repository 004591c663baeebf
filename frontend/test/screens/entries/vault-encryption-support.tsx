// The encryption card where the support desk's key is configured and its
// sealed copy is kept with the data and the backups.
import { AppContext, useApp, type VaultRecord } from "../../../shell/appContext";
import { EncryptionCard } from "../../../security/EncryptionCard";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge();

const VAULT: VaultRecord = { encrypted: true, recoverySaved: false, escrowed: true, escrowFull: true, keyId: "7QX4-M2KD", supportBuild: true };

export default function VaultEncryptionSupport() {
  const app = useApp();
  return (
    <AppContext.Provider value={{ ...app, vault: VAULT }}>
      <div className="settings-grid" style={{ maxWidth: 760, margin: "16px auto", padding: "0 12px" }}>
        <EncryptionCard />
      </div>
    </AppContext.Provider>
  );
}
