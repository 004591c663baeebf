// The idle lock over a stand-in application: the signed-in user's pad, with
// "Switch user", and a document listener that must hear no key.
import { useEffect, useState } from "react";
import { signOut } from "../../../ledger/pins";
import { SignInScreen } from "../../../security/SignInScreen";
import { useApp } from "../../../shell/appContext";

// Over the whole window, as the root mounts the screen.
const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export default function Lock() {
  const { db, lang, setLang, user } = useApp();
  const [result, setResult] = useState("");
  const [heard, setHeard] = useState<string[]>([]);
  useEffect(() => {
    const hear = (e: KeyboardEvent) => setHeard((keys) => [...keys, e.key]);
    document.addEventListener("keydown", hear);
    return () => document.removeEventListener("keydown", hear);
  }, []);
  return (
    <>
      <p id="under-keys">{heard.join(",")}</p>
      <div style={LAYER}>
        <SignInScreen
          db={db}
          lang={lang}
          setLang={setLang}
          isDemo={false}
          only={{ id: user.id, name: user.name, role: user.role, pin_hash: null, active: 1 }}
          onLogin={(u, info) => setResult(JSON.stringify({ user: u, ...info }))}
          onSwitchUser={() => void signOut(db, user, "manual").then(() => setResult("switched"))}
        />
      </div>
      <output id="screen-result" hidden>
        {result}
      </output>
    </>
  );
}
