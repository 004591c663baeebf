// The owner's notice of a backup not made at the last close, above a screen.
import { useApp } from "../../../shell/appContext";
import { BackupProblemBanner } from "../../../app/BackupStatus";

const PROBLEM = {
  at: "2026-03-02T12:40:00.000Z",
  cut: false,
  reason: "backup: copying the database: No space left on device (os error 28)",
};

export default function BackupNoticeEntry() {
  const { db, lang } = useApp();
  return (
    <>
      <BackupProblemBanner db={db} lang={lang} problem={PROBLEM} onGone={() => undefined} />
      <div className="card" style={{ margin: 20, padding: 20 }}>
        …
      </div>
    </>
  );
}
