// The settings page's backups card on the desktop, on a disk with no room
// left: the backend refuses every backup.
import { useMemo } from "react";
import { BackupsCard } from "../../../app/BackupsCard";
import { AppContext, useApp } from "../../../shell/appContext";
import { installVaultBridge } from "./vaultBridge";

installVaultBridge({ "plugin:path|resolve_directory": "C:\\Quenby", "plugin:path|join": "C:\\Quenby\\backups", "plugin:fs|exists": false });

export default function BackupsFullEntry() {
  const app = useApp();
  const full = useMemo(
    () => ({ ...app, db: { ...app.db, backup: () => Promise.reject(new Error("copying the database file: No space left on device")) } }),
    [app],
  );
  return (
    <AppContext.Provider value={full}>
      <div style={{ maxWidth: 760, margin: 20 }}>
        <BackupsCard />
      </div>
    </AppContext.Provider>
  );
}
