// The close prompt while the close waits for its backup.
import { useEffect } from "react";
import { useApp } from "../../../shell/appContext";
import { runs } from "../../../app/backupRuns";
import { BackupLine } from "../../../app/BackupStatus";

export default function BackupCloseEntry() {
  const { lang } = useApp();
  useEffect(() => runs.set({ kind: "close", state: "running" }), []);
  return <BackupLine lang={lang} />;
}
