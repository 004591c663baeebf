// The start as the root sees it: boot runs once, then hands over the
// database, the vault record, the names and rate the screens start from and
// which gate comes first, or why the start failed. The language lives here
// too: in the page, on the document's root and, once a database is open, in
// the settings.
import { useCallback, useEffect, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { RecoveryNeeded } from "../data/openErrors";
import { putSetting, SETTING_KEYS } from "../data/settings";
import { runBetweenTransactions } from "../data/transactions";
import type { Lang } from "../i18n";
import type { VaultRecord } from "../shell/appContext";
import { rememberLang, startOnce, storedLang, type Started } from "./boot";
import { logFailure } from "./rootEffects";

export type Failure = { recovery: RecoveryNeeded } | { failed: unknown };

function failureOf(e: unknown): Failure {
  if (e instanceof RecoveryNeeded) return { recovery: e };
  return { failed: e };
}

export function useStart() {
  const [lang, setLangState] = useState<Lang>(storedLang);
  const [db, setDb] = useState<DbAdapter | null>(null);
  const [vault, setVault] = useState<VaultRecord | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [names, setNames] = useState({ rate: 4100, nameEn: "My Pharmacy", nameKm: "ឱសថស្ថាន" });
  const [setupNeeded, setSetupNeeded] = useState(false);
  const [termsNeeded, setTermsNeeded] = useState(false);
  const [updates, setUpdates] = useState(true);

  useEffect(() => {
    let current = true;
    startOnce().then(
      (s: Started) => {
        if (!current) return;
        setVault(s.vault);
        setNames({ rate: s.rate, nameEn: s.nameEn, nameKm: s.nameKm });
        if (s.lang) setLangState(s.lang);
        setSetupNeeded(s.setupNeeded);
        setTermsNeeded(s.termsNeeded);
        setUpdates(s.updates);
        setDb(s.db);
        // Development builds only: the browser tests read what the screens wrote.
        if (import.meta.env.DEV) (window as { __appDb?: DbAdapter }).__appDb = s.db;
      },
      (e: unknown) => {
        if (current) setFailure(failureOf(e));
      },
    );
    return () => {
      current = false;
    };
  }, []);

  // The page's language on its root: dialogs and the sign-in screen, outside
  // the frame, take the Khmer type scale too.
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);

  const setLang = useCallback(
    (next: Lang) => {
      setLangState(next);
      rememberLang(next);
      if (!db) return;
      void runBetweenTransactions(db, () => putSetting(db, SETTING_KEYS.lang, next)).catch(logFailure("saving the language failed"));
    },
    [db],
  );

  return {
    lang,
    setLang,
    db,
    vault,
    setVault,
    failure,
    names,
    setNames,
    setupNeeded,
    setSetupNeeded,
    termsNeeded,
    setTermsNeeded,
    updates,
  };
}
