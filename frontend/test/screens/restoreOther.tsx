// The restore wizard with another computer's encrypted backup picked, on the
// desktop road over a stand-in bridge, for one installation or another.
import { RestoreWizard } from "../../security/RestoreWizard";
import { AppContext, useApp, type VaultRecord } from "../../shell/appContext";
import { installVaultBridge } from "./entries/vaultBridge";

installVaultBridge({
  restore_stage: { ok: false, needsKey: true, reason: null, products: 0, lastActivity: null, migrations: [], encryptedSource: true },
});

const VAULT: VaultRecord = { encrypted: true, recoverySaved: true, escrowed: false, escrowFull: false, keyId: "7QX4-M2KD", supportBuild: false };

export function RestoreOther({ supportBuild }: { supportBuild: boolean }) {
  const app = useApp();
  return (
    <AppContext.Provider value={{ ...app, vault: { ...VAULT, supportBuild } }}>
      <RestoreWizard onClose={() => undefined} />
    </AppContext.Provider>
  );
}
