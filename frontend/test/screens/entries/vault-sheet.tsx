// The recovery sheet dialog in either mode, over a stand-in bridge.
import { useState } from "react";
import { RecoverySheetDialog } from "../../../security/RecoverySheetDialog";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge();

export default function VaultSheet() {
  const [mode, setMode] = useState<"gate" | "settings" | null>(null);
  const [closed, setClosed] = useState("");
  return (
    <div className="card">
      <button id="open-gate" className="btn btn-out" onClick={() => setMode("gate")}>
        gate
      </button>{" "}
      <button id="open-settings" className="btn btn-out" onClick={() => setMode("settings")}>
        settings
      </button>
      <output id="screen-result">{closed}</output>
      {mode && (
        <RecoverySheetDialog
          mode={mode}
          onClose={(saved) => {
            setMode(null);
            setClosed(String(saved));
          }}
        />
      )}
    </div>
  );
}
