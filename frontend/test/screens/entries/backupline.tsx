// The sign-in screen while the day's backup runs behind it, with its line.
import { useEffect } from "react";
import { SignInScreen } from "../../../security/SignInScreen";
import { useApp } from "../../../shell/appContext";
import { runs } from "../../../app/backupRuns";
import { BackupLine } from "../../../app/BackupStatus";

// Over the whole window, as the root mounts the screen.
const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export default function BackupLineEntry() {
  const { db, lang, setLang } = useApp();
  useEffect(() => runs.set({ kind: "day", state: "running" }), []);
  return (
    <>
      <div style={LAYER}>
        <SignInScreen db={db} lang={lang} setLang={setLang} isDemo={false} onLogin={() => undefined} />
      </div>
      <BackupLine lang={lang} />
    </>
  );
}
