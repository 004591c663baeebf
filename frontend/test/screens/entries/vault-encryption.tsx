// The encryption card of an encrypted database whose key is not yet on paper.
import { AppContext, useApp, type VaultRecord } from "../../../shell/appContext";
import { EncryptionCard } from "../../../security/EncryptionCard";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge();

const VAULT: VaultRecord = { encrypted: true, recoverySaved: false, escrowed: false, escrowFull: false, keyId: null, supportBuild: false };

export default function VaultEncryption() {
  const app = useApp();
  const vault = app.vault ?? VAULT;
  return (
    <AppContext.Provider value={{ ...app, vault }}>
      <div className="settings-grid" style={{ maxWidth: 760, margin: "16px auto", padding: "0 12px" }}>
        <EncryptionCard />
      </div>
    </AppContext.Provider>
  );
}
