// A signed-in application context for component tests: the screens read it
// through useApp exactly as under the real root.
import { StrictMode, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { act, render } from "@testing-library/react";
import { vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import type { UserRow } from "../ledger/pins";
import {
  AppContext,
  canSeeView,
  type AppContextValue,
  type UpdateOffer,
  type VaultRecord,
  type ViewFocus,
} from "../shell/appContext";
import { translate, translateWith, type Lang } from "../i18n";
import { ToastProvider } from "../shell/ui";

export interface HarnessOptions {
  db: DbAdapter;
  user: UserRow;
  lang?: Lang;
  rate?: number;
  nameEn?: string;
  nameKm?: string;
  vault?: VaultRecord | null;
  locked?: boolean;
  /** Called with every view change a screen asks for. */
  onGo?: (view: string, focus?: ViewFocus) => void;
  /** The focus the first takeFocus() answers. */
  focus?: ViewFocus | null;
}

/** Holds the context's state the way the root does, for tests and the screens test page. */
export function AppHarness({ options, children }: { options: HarnessOptions; children: ReactNode }) {
  const [lang, setLang] = useState<Lang>(options.lang ?? "en");
  const [refresh, setRefresh] = useState(0);
  const [names, setNames] = useState({
    nameEn: options.nameEn ?? "My Pharmacy",
    nameKm: options.nameKm ?? "ឱសថស្ថាន",
    rate: options.rate ?? 4100,
  });
  const [vault, setVault] = useState<VaultRecord | null>(options.vault ?? null);
  const [updateAvailable, setUpdateAvailable] = useState<UpdateOffer | null>(null);
  const focus = useRef<ViewFocus | null>(options.focus ?? null);
  const bumpRefresh = useCallback(() => setRefresh((n) => n + 1), []);
  const value = useMemo<AppContextValue>(
    () => ({
      db: options.db,
      lang,
      setLang,
      user: options.user,
      rate: names.rate,
      nameEn: names.nameEn,
      nameKm: names.nameKm,
      applySettings: (s) => setNames(s),
      refresh,
      bumpRefresh,
      t: (key) => translate(lang, key),
      tf: (key, vars) => translateWith(lang, key, vars),
      go: (view, f) => {
        if (!canSeeView(options.user.role, view)) return;
        focus.current = f ?? null;
        options.onGo?.(view, f);
      },
      takeFocus: () => {
        const f = focus.current;
        focus.current = null;
        return f;
      },
      locked: options.locked ?? false,
      vault,
      setRecoverySaved: () => setVault((v) => (v ? { ...v, recoverySaved: true } : v)),
      updateAvailable,
      setUpdateAvailable,
      ownPinChanged: () => {},
    }),
    [options, lang, names, refresh, bumpRefresh, vault, updateAvailable],
  );
  return (
    <ToastProvider lang={lang}>
      <AppContext.Provider value={value}>{children}</AppContext.Provider>
    </ToastProvider>
  );
}

/** Renders `ui` under StrictMode inside a signed-in context. */
export function renderWithApp(ui: ReactNode, options: HarnessOptions) {
  return render(
    <StrictMode>
      <AppHarness options={options}>{ui}</AppHarness>
    </StrictMode>,
  );
}

/**
 * Lets what the screen has begun to read or write land inside act(): one turn
 * of the event loop, by setImmediate, which a test's fake timers may leave
 * alone. React then sees each update as the test's.
 */
export const landReads = (): Promise<void> => act(() => new Promise<void>((done) => setImmediate(done)));

/**
 * landReads for a file's afterEach, ahead of its cleanup, on real timers: what
 * the screen still does after the test's last step lands before the screen is
 * taken down, and none reaches a database already closed.
 */
export async function settleScreen(): Promise<void> {
  vi.useRealTimers();
  await landReads();
}
