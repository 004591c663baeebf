// The restore wizard, on the desktop road over a stand-in bridge.
import { useState } from "react";
import { RestoreWizard } from "../../../security/RestoreWizard";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge();

export default function VaultRestore() {
  const [open, setOpen] = useState(true);
  return (
    <div className="card">
      <button id="open-restore" className="btn btn-out" onClick={() => setOpen(true)}>
        restore
      </button>
      {open && <RestoreWizard onClose={() => setOpen(false)} />}
    </div>
  );
}
