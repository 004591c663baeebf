// The application context every signed-in screen reads through useApp, the
// view keys with the role rules, and the one test that tells the desktop
// program from the browser-only demo.
import { createContext, useContext } from "react";
import type { DbAdapter } from "../data/adapter";
import type { UserRow } from "../ledger/pins";
import type { Lang, TextValues } from "../i18n";

export type Role = "owner" | "pharmacist" | "cashier";

export const VIEW_KEYS = [
  "dashboard",
  "pos",
  "products",
  "inventory",
  "purchasing",
  "suppliers",
  "alerts",
  "cash",
  "barcodes",
  "settings",
  "help",
] as const;
export type ViewKey = (typeof VIEW_KEYS)[number];

export const viewsByRole: Readonly<Record<Role, readonly ViewKey[]>> = {
  owner: VIEW_KEYS,
  pharmacist: ["pos", "products", "inventory", "purchasing", "suppliers", "alerts", "barcodes", "help"],
  cashier: ["pos", "help"],
};

export function canSeeView(role: string, view: string): boolean {
  return Object.hasOwn(viewsByRole, role) && (viewsByRole[role as Role] as readonly string[]).includes(view);
}

export function startView(role: string): ViewKey {
  return role === "owner" ? "dashboard" : "pos";
}

/** What one view hands to the inventory view it opens. */
export interface ViewFocus {
  productId: number;
  action: "batches" | "count";
}

/** The database's protection state at opening; null in the browser-only demo. */
export interface VaultRecord {
  encrypted: boolean;
  recoverySaved: boolean;
  escrowed: boolean;
  escrowFull: boolean;
  keyId: string | null;
  supportBuild: boolean;
}

/** An update the hourly look found; its members belong to the updates module. */
export interface UpdateOffer {
  version: string;
  [member: string]: unknown;
}

export interface AppContextValue {
  db: DbAdapter;
  lang: Lang;
  setLang: (lang: Lang) => void;
  user: UserRow;
  rate: number;
  nameEn: string;
  nameKm: string;
  applySettings: (s: { nameEn: string; nameKm: string; rate: number }) => void;
  refresh: number;
  bumpRefresh: () => void;
  t: (key: string) => string;
  tf: (key: string, vars: TextValues) => string;
  go: (view: string, focus?: ViewFocus) => void;
  takeFocus: () => ViewFocus | null;
  locked: boolean;
  vault: VaultRecord | null;
  setRecoverySaved: () => void;
  updateAvailable: UpdateOffer | null;
  setUpdateAvailable: (offer: UpdateOffer | null) => void;
  ownPinChanged: () => void;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (value === null) throw new Error("useApp outside provider");
  return value;
}

/** True inside the desktop window shell, whose bridge object the page finds on window. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__QUENBY__ !== undefined;
}
