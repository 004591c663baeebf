// First-run setup over the page's database; open with `fresh: true`. The
// harness signs a stand-in user in, whom first run must not see: he goes.
import { useEffect, useState } from "react";
import { SetupScreen } from "../../../security/SetupScreen";
import { useApp } from "../../../shell/appContext";

// Over the whole window, as the root mounts the screen.
const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export default function Setup() {
  const { db, lang, setLang } = useApp();
  const [ready, setReady] = useState(false);
  const [result, setResult] = useState("");
  useEffect(() => {
    void db.run("DELETE FROM users WHERE name = 'Test ' || role AND pin_hash IS NULL").then(() => setReady(true));
  }, [db]);
  return (
    <div style={LAYER}>
      {ready && <SetupScreen db={db} lang={lang} setLang={setLang} onDone={(user, names) => setResult(JSON.stringify({ user, names }))} />}
      <output id="screen-result" hidden>
        {result}
      </output>
    </div>
  );
}
