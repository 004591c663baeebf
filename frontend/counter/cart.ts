// The register's cart as plain data and functions: every change answers the
// new cart and at most one warning for the screen to show, so the rules can
// be tested without React. Stock is counted in base units; a line counts its
// quantity times the current factor of its pack.
import type { Lang } from "../i18n";
import { cartLineKey } from "../shell/display";
import { centsForRiel } from "../ledger/money";
import { isChargeable } from "../ledger/sales";
import type { PackUnit } from "../ledger/packUnits";
import { packLabel, unitCount } from "../ledger/units";
import { amountProblem, latinDigits, parseAmount, rielText } from "../ledger/amount";

export interface CartLine {
  productId: number;
  /** The pack unit sold, or null for the product's base unit. */
  uomId: number | null;
  /** Whole units of the chosen unit, at least 1. */
  qty: number;
  unitPriceCents: number;
  /** The batch the seller picked, or null for earliest expiry first. */
  batchId: number | null;
  /** The product's unit and the pack's factor when the line was made or re-checked. */
  baseUnit: string;
  factor: number;
}

export type DiscountType = "pct" | "usd" | "khr";

export interface Cart {
  lines: readonly CartLine[];
  discountText: string;
  discountType: DiscountType;
}

export const EMPTY_CART: Cart = { lines: [], discountText: "", discountType: "pct" };

/** What the cart reads of a product. */
export interface CartProduct {
  id: number;
  name: string;
  unit: string;
  price_cents: number;
}

export type CartPack = Pick<PackUnit, "id" | "factor" | "price_cents" | "sellable" | "name_en" | "name_km">;

/** The register's loaded data the rules read. */
export interface CartData {
  products: ReadonlyMap<number, CartProduct>;
  /** Sellable base units per product; absent is 0. */
  stock: ReadonlyMap<number, number>;
  /** Active pack units per product. */
  packs: ReadonlyMap<number, readonly CartPack[]>;
}

export type CartWarning =
  | { key: "sold_out_warn"; n: number }
  | { key: "price_bad_note"; name: string }
  | { key: "cart_lines_dropped" }
  | { key: "cart_repriced" };

export interface CartChange {
  cart: Cart;
  warn: CartWarning | null;
}

export const lineKey = (line: Pick<CartLine, "productId" | "uomId">): string => cartLineKey(line.productId, line.uomId);

/** Base units in one of the line's units now: its pack's factor, 1 for the base unit or a pack no longer listed. */
export function currentFactor(packs: CartData["packs"], line: Pick<CartLine, "productId" | "uomId">): number {
  if (line.uomId === null) return 1;
  return packs.get(line.productId)?.find((p) => p.id === line.uomId)?.factor ?? 1;
}

/** Base units the cart holds of a product, leaving out the line with key `except`. */
export function inCart(data: CartData, lines: readonly CartLine[], productId: number, except?: string): number {
  let sum = 0;
  for (const line of lines) {
    if (line.productId === productId && lineKey(line) !== except) sum += line.qty * currentFactor(data.packs, line);
  }
  return sum;
}

const stockOf = (data: CartData, productId: number) => data.stock.get(productId) ?? 0;
// A cart can hold more than a reload now finds; the message never says "Only -3 left".
const soldOut = (n: number): CartWarning => ({ key: "sold_out_warn", n: Math.max(0, n) });

/** The cart with new lines; a cart emptied any way loses its discount text. */
function withLines(cart: Cart, lines: readonly CartLine[]): Cart {
  return { ...cart, lines, discountText: lines.length === 0 ? "" : cart.discountText };
}

const unchanged = (cart: Cart, warn: CartWarning | null = null): CartChange => ({ cart, warn });

// A price the sale would refuse (none, a word, a fraction of a cent) is refused here, before the cart.
const priceBad = (product: CartProduct): CartWarning => ({ key: "price_bad_note", name: product.name });

/** Adds one unit of the product, in the pack or (null) its base unit. */
export function addOne(cart: Cart, data: CartData, product: CartProduct, pack: CartPack | null): CartChange {
  const f = pack?.factor ?? 1;
  const price = pack ? pack.price_cents : product.price_cents;
  if (!isChargeable(price)) return unchanged(cart, priceBad(product));
  const have = stockOf(data, product.id);
  const used = inCart(data, cart.lines, product.id);
  if (used + f > have) return unchanged(cart, soldOut(have - used));
  const key = cartLineKey(product.id, pack?.id ?? null);
  const at = cart.lines.findIndex((l) => lineKey(l) === key);
  const lines =
    at >= 0
      ? cart.lines.map((l, i) => (i === at ? { ...l, qty: l.qty + 1 } : l))
      : [
          ...cart.lines,
          {
            productId: product.id,
            uomId: pack?.id ?? null,
            qty: 1,
            unitPriceCents: price,
            batchId: null,
            baseUnit: product.unit,
            factor: f,
          },
        ];
  const left = have - used - f;
  return { cart: withLines(cart, lines), warn: left > 0 && left < 3 * f ? soldOut(left) : null };
}

/** Sets a line's quantity; 0 or less removes it. No low-stock warning follows. */
export function setQty(cart: Cart, data: CartData, key: string, qty: number): CartChange {
  const line = cart.lines.find((l) => lineKey(l) === key);
  if (!line) return unchanged(cart);
  if (qty <= 0) return unchanged(withLines(cart, cart.lines.filter((l) => l !== line)));
  const others = inCart(data, cart.lines, line.productId, key);
  const have = stockOf(data, line.productId);
  if (others + qty * currentFactor(data.packs, line) > have) return unchanged(cart, soldOut(have - others));
  return unchanged(withLines(cart, cart.lines.map((l) => (l === line ? { ...l, qty } : l))));
}

export function removeLine(cart: Cart, data: CartData, key: string): CartChange {
  return setQty(cart, data, key, 0);
}

export function clearCart(cart: Cart): Cart {
  return withLines(cart, []);
}

/**
 * Sells a line in another unit: the count carries over as a count of the new
 * unit, merges with a line already in that unit, is cut to what the stock
 * allows without a word, and keeps the line's place and picked batch.
 */
export function changeUnit(cart: Cart, data: CartData, key: string, uomId: number | null): CartChange {
  const index = cart.lines.findIndex((l) => lineKey(l) === key);
  if (index < 0) return unchanged(cart);
  const line = cart.lines[index];
  const product = data.products.get(line.productId);
  if (line.uomId === uomId || !product) return unchanged(cart);
  let f = 1;
  let price = product.price_cents;
  if (uomId !== null) {
    const pack = data.packs.get(product.id)?.find((p) => p.id === uomId);
    if (!pack) return unchanged(cart);
    f = pack.factor;
    price = pack.price_cents;
  }
  if (!isChargeable(price)) return unchanged(cart, priceBad(product));
  const targetKey = cartLineKey(product.id, uomId);
  const target = cart.lines.find((l) => lineKey(l) === targetKey);
  const targetQty = target?.qty ?? 0;
  const room = stockOf(data, product.id) - inCart(data, cart.lines, product.id, key);
  const fits = Math.floor((room + targetQty * f) / f);
  const qty = Math.min(line.qty + targetQty, fits);
  if (qty <= 0) return unchanged(cart, soldOut(room));
  const rest = cart.lines.filter((l) => l !== line && l !== target);
  const made: CartLine = {
    productId: product.id,
    uomId,
    qty,
    unitPriceCents: price,
    batchId: line.batchId,
    baseUnit: product.unit,
    factor: f,
  };
  rest.splice(Math.min(index, rest.length), 0, made);
  return unchanged(withLines(cart, rest));
}

export function setBatch(cart: Cart, key: string, batchId: number | null): Cart {
  return { ...cart, lines: cart.lines.map((l) => (lineKey(l) === key ? { ...l, batchId } : l)) };
}

/**
 * After a reload: drops lines whose product left the list, whose unit or
 * pack changed under them or whose price can no longer be charged, and takes
 * over changed prices. Runs only on a
 * non-empty product list (an empty one is a load that has not happened).
 */
export function recheck(cart: Cart, data: CartData): CartChange {
  if (data.products.size === 0) return unchanged(cart);
  let dropped = false;
  let repriced = false;
  const kept: CartLine[] = [];
  for (const line of cart.lines) {
    const product = data.products.get(line.productId);
    let price = product?.price_cents;
    let ok = product !== undefined && product.unit === line.baseUnit;
    if (ok && line.uomId !== null) {
      const pack = data.packs.get(line.productId)?.find((p) => p.id === line.uomId);
      ok = pack !== undefined && pack.sellable === 1 && pack.factor === line.factor;
      price = pack?.price_cents;
    }
    if (!ok || !isChargeable(price)) {
      dropped = true;
      continue;
    }
    if (price !== line.unitPriceCents) {
      repriced = true;
      kept.push({ ...line, unitPriceCents: price });
    } else kept.push(line);
  }
  if (!dropped && !repriced) return unchanged(cart);
  return { cart: withLines(cart, kept), warn: { key: dropped ? "cart_lines_dropped" : "cart_repriced" } };
}

// ---------------------------------------------------------------------------
// Discount and totals

/**
 * What the discount field keeps of a typed text, given what it held before.
 * Riel is regrouped the screen's way as in every riel field ("10.000" on a
 * Khmer screen), and a mark that groups no thousands ("2,50") stays to be
 * pointed out, never dropped into a larger figure. In dollars and percent a
 * comma is the decimal mark cashiers type as often as a point.
 */
export function cleanDiscountText(text: string, type: DiscountType, lang?: string, before = ""): string {
  if (type === "khr") return rielText(latinDigits(text).replace(/[^\d.,]/g, ""), lang, before);
  let out = "";
  let dot = false;
  for (const ch of latinDigits(text)) {
    if (ch >= "0" && ch <= "9") out += ch;
    else if ((ch === "." || ch === ",") && !dot) {
      out += ".";
      dot = true;
    }
  }
  // What is kept has digits and at most one decimal point: read as written.
  return type === "pct" && Number(out) > 100 ? "100" : out;
}

/** The typed number as whole digits over a power of ten, so halves round exactly. */
function asFraction(text: string): { digits: bigint; scale: bigint } | null {
  // The field keeps digits and one decimal point (cleanDiscountText), so the point is always the decimal one.
  if (!/^(?:\d+\.?\d*|\.\d+)$/.test(text)) return null;
  const [whole, frac = ""] = text.split(".");
  return { digits: BigInt((whole || "0") + frac), scale: 10n ** BigInt(frac.length) };
}

/** num ÷ den to the nearest whole number, halves up (both positive). */
const roundHalfUp = (num: bigint, den: bigint): number => Number((2n * num + den) / (2n * den));

/**
 * The discount in cents: a percentage of the subtotal or dollars, worked from
 * the typed digits as integers (1.15 % of $30.00 is 35 cents, where doubles
 * give 34), or riel at the rate; never below 0 or above the subtotal.
 */
export function discountCents(text: string, type: DiscountType, subtotalCents: number, rate: number): number {
  let d = 0;
  if (type === "khr") {
    const v = parseAmount(text, "khr");
    d = Number.isNaN(v) ? 0 : centsForRiel(v, rate);
  } else {
    const f = asFraction(text);
    if (f !== null) {
      d =
        type === "pct"
          ? roundHalfUp(BigInt(Math.max(0, subtotalCents)) * f.digits, 100n * f.scale)
          : roundHalfUp(f.digits * 100n, f.scale);
    }
  }
  return Math.min(Math.max(0, d), Math.max(0, subtotalCents));
}

/** The dictionary key of why a riel discount does not read ("2,50"), else null; the sale waits until it does. */
export function discountProblem(cart: Pick<Cart, "discountText" | "discountType">): string | null {
  return cart.discountType === "khr" ? amountProblem(cart.discountText, "khr") : null;
}

export interface CartTotals {
  subtotalCents: number;
  discountCents: number;
  totalCents: number;
}

export function cartTotals(cart: Cart, rate: number): CartTotals {
  const subtotalCents = cart.lines.reduce((s, l) => s + l.qty * l.unitPriceCents, 0);
  const discount = discountCents(cart.discountText, cart.discountType, subtotalCents, rate);
  return { subtotalCents, discountCents: discount, totalCents: subtotalCents - discount };
}

// ---------------------------------------------------------------------------
// Texts

/** The list of "{list} from stock": base units per product that has a sellable pack, in first-line order. */
export function fromStockList(cart: Cart, data: CartData, lang: Lang): string | null {
  const order: number[] = [];
  for (const line of cart.lines) if (!order.includes(line.productId)) order.push(line.productId);
  const parts: string[] = [];
  for (const id of order) {
    const product = data.products.get(id);
    if (!product || !data.packs.get(id)?.some((p) => p.sellable === 1)) continue;
    const n = inCart(data, cart.lines, id);
    parts.push(`${product.name}: ${unitCount(n, product.unit, lang)}`);
  }
  return parts.length ? parts.join(" · ") : null;
}

/** The customer display's lines: name (and the pack for a pack line), count and total. */
export function displayLines(cart: Cart, data: CartData, lang: Lang): { name: string; qty: number; totalCents: number }[] {
  return cart.lines.map((line) => {
    const name = data.products.get(line.productId)?.name ?? "";
    const pack = line.uomId === null ? undefined : data.packs.get(line.productId)?.find((p) => p.id === line.uomId);
    return {
      name: pack ? `${name} · ${packLabel(pack, lang)}` : name,
      qty: line.qty,
      totalCents: line.qty * line.unitPriceCents,
    };
  });
}
