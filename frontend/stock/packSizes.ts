// The pack rows and opening-stock rows of the product editor and the rules that
// read them: warnings, checks at saving and what a save hands to the ledger.
import type { DbAdapter } from "../data/adapter";
import { centsBeyond, formatUsd, qtyBeyond, usdFieldText } from "../ledger/money";
import { NO_EXPIRY, packBarcodeTaken, pastPackFactors, type PackUnit } from "../ledger/packUnits";
import type { OpeningStock, PackUnitEntry } from "../ledger/products";
import { packLabel, pluralUnit } from "../ledger/units";
import type { Lang } from "../i18n";
import { latinDigits } from "../ledger/amount";
import { centsFromTyped, typedTooBig, type Currency } from "./DualCurrencyInput";

export interface PackRow {
  key: string;
  id?: number;
  nameEn: string;
  nameKm: string;
  qty: string;
  price: string;
  cur: Currency;
  barcode: string;
  bcOpen: boolean;
  sellable: boolean;
  purchasable: boolean;
}

export interface StockRow {
  key: string;
  qty: string;
  /** "base", or the key of a pack row. */
  unit: string;
  cost: string;
  cur: Currency;
}

export interface PackWarning {
  id: string;
  text: string;
}

type Fill = (key: string, values: Record<string, string | number>) => string;

// Pack rows and stock rows draw their keys from one count, so a stock row can name a pack row.
let keyCount = 0;
export const nextRowKey = (): string => `k${++keyCount}`;

export const newPackRow = (): PackRow => ({
  key: nextRowKey(),
  nameEn: "",
  nameKm: "",
  qty: "",
  price: "",
  cur: "usd",
  barcode: "",
  bcOpen: false,
  sellable: true,
  purchasable: true,
});

export const newStockRow = (): StockRow => ({ key: nextRowKey(), qty: "", unit: "base", cost: "", cur: "usd" });

export function packRowFrom(unit: PackUnit): PackRow {
  return {
    key: nextRowKey(),
    id: unit.id,
    nameEn: unit.name_en,
    nameKm: unit.name_km ?? "",
    qty: String(unit.factor),
    price: usdFieldText(unit.price_cents),
    cur: "usd",
    barcode: unit.barcode ?? "",
    bcOpen: (unit.barcode ?? "") !== "",
    sellable: unit.sellable === 1,
    purchasable: unit.purchasable === 1,
  };
}

/** A typed whole number; 0 when the text holds none. */
export function wholeOf(text: string): number {
  const n = Number.parseInt(latinDigits(text), 10);
  return Number.isFinite(n) ? n : 0;
}

export const isBlankPack = (r: PackRow): boolean => r.nameEn.trim() === "" && r.qty.trim() === "" && r.price.trim() === "";

export const packCents = (r: PackRow, rate: number): number => centsFromTyped(r.price, r.cur, rate);

/** The row's name as the register shows the saved pack: in Khmer on a Khmer screen when it has a Khmer name. */
export const packRowName = (r: PackRow, lang: Lang): string => packLabel({ name_en: r.nameEn.trim(), name_km: r.nameKm.trim() }, lang);

/** "box of 10" for a name without digits; the name alone when it already says its size. */
export function packLabelOf(r: PackRow, lang: Lang, unitWord: string, ofWord: string): string {
  const name = packRowName(r, lang) || unitWord;
  const n = wholeOf(r.qty);
  return n > 1 && !/\d/.test(name) ? `${name} ${ofWord} ${n}` : name;
}

/** Keys of the rows whose trimmed name another row also has, in any letter case. */
export function duplicateNames(rows: readonly PackRow[]): Set<string> {
  const byName = new Map<string, string[]>();
  for (const r of rows) {
    const name = r.nameEn.trim().toLowerCase();
    if (name === "") continue;
    byName.set(name, [...(byName.get(name) ?? []), r.key]);
  }
  return new Set([...byName.values()].filter((keys) => keys.length > 1).flat());
}

/** The pack factors past deliveries, then sales, used per lower-cased label; a sale's replaces a delivery's. */
export async function factorHistory(db: DbAdapter, productId: number): Promise<Map<string, number>> {
  const history = new Map<string, number>();
  for (const row of await pastPackFactors(db, productId)) {
    const label = (row.label ?? "").trim().toLowerCase();
    if (label !== "") history.set(label, Math.round(row.factor));
  }
  return history;
}

export interface WarningContext {
  history: ReadonlyMap<string, number>;
  basePriceCents: number;
  /** The base unit's word, or the word for "Unit". */
  baseWord: string;
  rate: number;
  lang: Lang;
  tf: Fill;
}

/** The warnings for the non-blank rows in form order: history or size first, then price. */
export function packWarnings(rows: readonly PackRow[], ctx: WarningContext): PackWarning[] {
  const live = rows.filter((r) => !isBlankPack(r));
  const out: PackWarning[] = [];
  // Named as the register names the saved pack; in English lower-cased, as a sentence takes it.
  const said = (r: PackRow) => (ctx.lang === "km" ? packRowName(r, "km") : r.nameEn.trim().toLowerCase());
  for (const r of live) {
    const name = r.nameEn.trim().toLowerCase();
    const n = wholeOf(r.qty);
    if (name === "" || n < 2) continue;
    const h = ctx.history.get(name);
    if (h !== undefined && h !== n) {
      out.push({ id: `hist:${r.key}:${n}`, text: ctx.tf("warn_factor_history", { h, u: said(r), n }) });
    } else if (n > 1000) {
      out.push({ id: `big:${r.key}:${n}`, text: ctx.tf("warn_factor_big", { n, u: said(r) }) });
    }
    const p = packCents(r, ctx.rate);
    if (!(p > 0)) continue;
    const candidates = [
      { label: ctx.baseWord, factor: 1, price: ctx.basePriceCents },
      ...live
        .filter((o) => o !== r)
        .map((o) => ({ label: said(o), factor: wholeOf(o.qty), price: packCents(o, ctx.rate) }))
        .filter((c) => c.factor > 1 && c.factor < n && c.price > 0),
    ].filter((c) => c.price > 0 && n % c.factor === 0);
    // The first candidate that undercuts the pack speaks; later ones are not looked at.
    const c = candidates.find((x) => (n / x.factor) * x.price < p);
    if (c !== undefined) {
      const k = n / c.factor;
      out.push({
        id: `price:${r.key}:${c.factor}:${p}`,
        text: ctx.tf("warn_pack_price", {
          p: said(r),
          a: formatUsd(p),
          n: k,
          s: pluralUnit(c.label, ctx.lang, k),
          b: formatUsd(k * c.price),
        }),
      });
    }
  }
  return out;
}

/** The first non-blank row a save refuses: no name, a factor below 2 or past any real pack, no price or one past any real money. */
export function firstBadPack(rows: readonly PackRow[], rate: number): PackRow | null {
  const bad = (r: PackRow) => {
    const factor = wholeOf(r.qty);
    const cents = packCents(r, rate);
    return r.nameEn.trim() === "" || factor < 2 || qtyBeyond(factor) || !(cents > 0) || centsBeyond(cents);
  };
  return rows.find((r) => !isBlankPack(r) && bad(r)) ?? null;
}

/** The first pack barcode another product or another active pack already has; the product's own is left to the save. */
export async function takenPackBarcode(db: DbAdapter, rows: readonly PackRow[], productId: number | null): Promise<string | null> {
  for (const r of rows) {
    const code = r.barcode.trim();
    if (isBlankPack(r) || code === "") continue;
    if (await packBarcodeTaken(db, code, productId, r.id ?? null)) return code;
  }
  return null;
}

/** The pack entries a save hands over: the rows in form order, then one removal per removed id. */
export function packEntries(rows: readonly PackRow[], removed: readonly number[], rate: number): PackUnitEntry[] {
  const kept: PackUnitEntry[] = rows
    .filter((r) => !isBlankPack(r))
    .map((r) => ({
      ...(r.id !== undefined ? { id: r.id } : {}),
      nameEn: r.nameEn.trim(),
      nameKm: r.nameKm === "" ? null : r.nameKm,
      factor: wholeOf(r.qty),
      priceCents: packCents(r, rate),
      barcode: r.barcode === "" ? null : r.barcode,
      sellable: r.sellable,
      purchasable: r.purchasable,
    }));
  return [...kept, ...removed.map((id) => ({ id, nameEn: "", factor: 0, priceCents: 0, remove: true }))];
}

/** Base units one stock row's unit holds: 1 for the base, the pack's factor, or 0 when that pack is gone. */
export function stockFactor(row: StockRow, packs: readonly PackRow[]): number {
  if (row.unit === "base") return 1;
  const pack = packs.find((p) => p.key === row.unit);
  return pack ? wholeOf(pack.qty) : 0;
}

export interface EnteredStock {
  row: StockRow;
  qty: number;
  factor: number;
  pack: PackRow | null;
}

/** The stock rows that add something, in form order. */
export function enteredStock(rows: readonly StockRow[], packs: readonly PackRow[]): EnteredStock[] {
  return rows
    .map((row) => ({
      row,
      qty: wholeOf(row.qty),
      factor: stockFactor(row, packs),
      pack: packs.find((p) => p.key === row.unit) ?? null,
    }))
    .filter((e) => e.qty > 0 && e.factor > 0);
}

export const totalToAdd = (entered: readonly EnteredStock[]): number => entered.reduce((sum, e) => sum + e.qty * e.factor, 0);

/** Whether an opening-stock row adds more than one line may hold, or costs more than any real money. */
export const stockRowTooBig = (e: EnteredStock, rate: number): boolean =>
  qtyBeyond(e.qty * e.factor) || typedTooBig(e.row.cost, e.row.cur, rate);

/** "LOT-" and the number, written with at least four digits. */
export const defaultBatchNo = (seq: number): string => `LOT-${String(seq).padStart(4, "0")}`;

export function openingStockOf(
  entered: readonly EnteredStock[],
  input: { supplierId: number; batchNo: string; expiry: string; noExpiry: boolean; rate: number },
): OpeningStock {
  return {
    supplierId: input.supplierId,
    batchNo: input.batchNo,
    expiry: input.noExpiry ? NO_EXPIRY : input.expiry,
    lines: entered.map((e) => ({
      qty: e.qty,
      lineTotalCents: centsFromTyped(e.row.cost, e.row.cur, input.rate),
      packName: e.pack ? e.pack.nameEn.trim() : null,
    })),
  };
}
