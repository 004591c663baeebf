// The recovery screen over the whole window, as the root shows it, where the
// support desk's key is configured and a sealed request was found.
import { RecoveryWhole } from "../recoveryWhole";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge({ db_unlock: new Error("That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data, or with Quenby support that their key was made from this computer's request.") });

export default function VaultRecovery() {
  return <RecoveryWhole reason="key-unreadable" />;
}
