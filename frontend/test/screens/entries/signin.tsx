// The sign-in screen over the demo data, with its demo hint.
import { useState } from "react";
import { SignInScreen } from "../../../security/SignInScreen";
import { useApp } from "../../../shell/appContext";

// Over the whole window, as the root mounts the screen.
const LAYER = { position: "fixed", inset: 0, overflowY: "auto", zIndex: 20 } as const;

export default function SignIn() {
  const { db, lang, setLang } = useApp();
  const [result, setResult] = useState("");
  return (
    <div style={LAYER}>
      <SignInScreen
        db={db}
        lang={lang}
        setLang={setLang}
        isDemo
        onLogin={(user, info) => setResult(JSON.stringify({ user, ...info }))}
      />
      <output id="screen-result" hidden>
        {result}
      </output>
    </div>
  );
}
