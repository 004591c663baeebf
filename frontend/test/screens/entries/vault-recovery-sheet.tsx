// The recovery screen on an installation without the support desk's keys,
// after the user's state folder was lost: no sealed request, no support.
import { RecoveryWhole } from "../recoveryWhole";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge({
  db_recovery_requests: [],
  db_recovery_support: false,
  db_unlock: new Error(
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data.",
  ),
});

export default function VaultRecoverySheet() {
  return <RecoveryWhole reason="key-unreadable" />;
}
