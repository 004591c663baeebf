// The menu: one order for every user, kept in the settings; each user sees
// the entries of that order that the role may open.
import type { DbAdapter } from "../data/adapter";
import { getSetting, putSetting, SETTING_KEYS } from "../data/settings";
import { runBetweenTransactions } from "../data/transactions";
import { canSeeView, VIEW_KEYS, type ViewKey } from "../shell/appContext";

export const defaultNavOrder: readonly ViewKey[] = [
  "dashboard",
  "pos",
  "cash",
  "inventory",
  "purchasing",
  "products",
  "alerts",
  "barcodes",
  "suppliers",
  "settings",
  "help",
];

export const NAV_ICONS: Readonly<Record<ViewKey, string>> = {
  dashboard: "dash",
  pos: "pos",
  cash: "cash",
  inventory: "inv",
  purchasing: "buy",
  suppliers: "truck",
  products: "prod",
  alerts: "bell",
  barcodes: "barcode",
  settings: "gear",
  help: "helpc",
};

const isViewKey = (v: unknown): v is ViewKey => typeof v === "string" && (VIEW_KEYS as readonly string[]).includes(v);

/** The stored order's known keys once each, then every missing view in the default order. */
export function readNavOrder(value: unknown): ViewKey[] {
  const kept: ViewKey[] = [];
  if (Array.isArray(value)) for (const v of value) if (isViewKey(v) && !kept.includes(v)) kept.push(v);
  return [...kept, ...defaultNavOrder.filter((k) => !kept.includes(k))];
}

/** The stored menu order; the default when it is absent, unreadable or not JSON. */
export async function loadNavOrder(db: DbAdapter): Promise<ViewKey[]> {
  try {
    const value = await getSetting(db, SETTING_KEYS.navOrder);
    return readNavOrder(value === undefined ? undefined : JSON.parse(value));
  } catch {
    return [...defaultNavOrder];
  }
}

/** Stores the whole order; waits for any running transaction so it is neither caught in one nor rolled back with it. */
export async function saveNavOrder(db: DbAdapter, order: readonly ViewKey[]): Promise<void> {
  await runBetweenTransactions(db, () => putSetting(db, SETTING_KEYS.navOrder, JSON.stringify(order)));
}

export function menuFor(role: string, order: readonly ViewKey[]): ViewKey[] {
  return order.filter((v) => canSeeView(role, v));
}
