// The cart panel of the register: the lines with their unit, quantity and
// batch preview, what the sale takes from stock, the discount, the totals
// and the pay bar. It only shows and asks; the register applies the rules.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { formatRiel, formatSigned, formatUsd, rielFor } from "../ledger/money";
import { packLabel, unitWord } from "../ledger/units";
import { translate, translateWith, type Lang } from "../i18n";
import { Icon, RollingNumber } from "../shell/ui";
import { PROBLEM_WORDS, type LinePreview } from "./batchPreview";
import { discountProblem, lineKey, type Cart, type CartData, type CartTotals, type DiscountType } from "./cart";
import { sellablePacks, type RegisterData } from "./registerData";
import { ProductThumb } from "./ProductTile";
import { QtyInput, type QtyRefusal } from "./QtyInput";
import { UnitPicker } from "./UnitPicker";

export interface CartActions {
  clear(): void;
  setQty(key: string, qty: number): void;
  changeUnit(key: string, uomId: number | null): void;
  remove(key: string): void;
  pickBatch(key: string): void;
  discountText(text: string): void;
  discountType(type: DiscountType): void;
  pay(): void;
}

/**
 * Keeps `--cart-top` on the cart: where its top stands in the window. The wide
 * layout's cart sticks 16 px from the top only once the page is scrolled to it;
 * before, it stands below the view's head, and its height must leave room for
 * that, or its Charge lies below the window or under what stays at the bottom.
 */
function useStandingTop(cart: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const el = cart.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      el.style.setProperty("--cart-top", `${Math.max(0, Math.round(el.getBoundingClientRect().top))}px`);
    };
    const soon = () => {
      if (frame === 0) frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(measure) : (measure(), 0);
    };
    measure();
    addEventListener("scroll", soon, { passive: true });
    addEventListener("resize", soon);
    // A banner coming or going above moves the cart without a scroll.
    const moved = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
    moved?.observe(document.body);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      removeEventListener("scroll", soon);
      removeEventListener("resize", soon);
      moved?.disconnect();
    };
  }, [cart]);
}

const DISCOUNT_TYPES: readonly [DiscountType, string][] = [
  ["pct", "%"],
  ["usd", "$"],
  ["khr", "\u17DB"],
];

export function CartPanel({
  cart,
  data,
  packs,
  totals,
  fromStock,
  preview,
  rate,
  lang,
  open,
  onToggle,
  actions,
  lead,
}: {
  cart: Cart;
  data: CartData;
  packs: RegisterData["packs"];
  totals: CartTotals;
  /** The list of "{list} from stock", or null. */
  fromStock: string | null;
  /** Batch preview per line key; a missing key is still being worked out. */
  preview: ReadonlyMap<string, LinePreview>;
  /** The line to bring into view with the focus on its Change link; a new object for every time. */
  lead: { key: string } | null;
  rate: number;
  lang: Lang;
  /** The narrow layout's sheet is open. */
  open: boolean;
  onToggle: () => void;
  actions: CartActions;
}) {
  const t = (key: string) => translate(lang, key);
  const empty = cart.lines.length === 0;
  const discountNote = discountProblem(cart);
  // The line whose typed quantity was just refused, to say why beside it.
  const [refusedQty, setRefusedQty] = useState<{ key: string; why: QtyRefusal } | null>(null);
  const panel = useRef<HTMLElement>(null);
  useStandingTop(panel);
  const changeLinks = useRef(new Map<string, HTMLButtonElement>());
  // In the commit that shows the toast, before the paint.
  useLayoutEffect(() => {
    const link = lead && changeLinks.current.get(lead.key);
    if (!link) return;
    // The whole line: its batch and why it cannot be sold, not only the link.
    (link.closest(".cline") ?? link).scrollIntoView({ block: "nearest" });
    // Shown with its focus ring, though a click led here: the person is to see where to go on.
    link.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
  }, [lead]);
  return (
    <aside ref={panel} className={open ? "cart open" : "cart"} aria-label={t("new_sale")}>
      <div className="cart-head" onClick={onToggle}>
        <h2>
          {t("new_sale")}
          {!empty && <span className="cart-count num"> · {cart.lines.length}</span>}
        </h2>
        <span className="cart-head-total num">{formatUsd(totals.totalCents)}</span>
        <button
          type="button"
          className="btn-ghost btn-sm"
          disabled={empty}
          onClick={(e) => {
            e.stopPropagation();
            actions.clear();
          }}
        >
          {t("clear")}
        </button>
      </div>
      <div className="cart-lines">
        {empty && <p className="cart-empty">{t("cart_empty")}</p>}
        {cart.lines.map((line) => {
          const product = data.products.get(line.productId);
          if (!product) return null;
          const key = lineKey(line);
          const sellable = sellablePacks(packs, line.productId);
          const pack = line.uomId === null ? undefined : packs.get(line.productId)?.find((p) => p.id === line.uomId);
          const shown = preview.get(key);
          return (
            <div className="cline" key={key}>
              <ProductThumb productId={line.productId} size={40} className="cthumb" />
              <div className="cbody">
                <div className="cn clamp2" title={product.name}>
                  {product.name}
                </div>
                <div className="cunit">
                  {sellable.length > 0 ? (
                    <UnitPicker
                      ariaLabel={t("sell_as")}
                      value={line.uomId}
                      options={[
                        { id: null, label: unitWord(product.unit, lang), price: product.price_cents },
                        ...sellable.map((p) => ({ id: p.id, label: packLabel(p, lang), price: p.price_cents })),
                      ]}
                      onPick={(id) => actions.changeUnit(key, id)}
                    />
                  ) : (
                    <span className="bdg bdg-mute unit-chip">{pack ? packLabel(pack, lang) : unitWord(product.unit, lang)}</span>
                  )}
                </div>
                <div className="stepper">
                  <button type="button" className="qbtn" aria-label="−" onClick={() => actions.setQty(key, line.qty - 1)}>
                    <Icon n="minus" s={16} />
                  </button>
                  <QtyInput
                    value={line.qty}
                    factor={line.factor}
                    onCommit={(n) => actions.setQty(key, n)}
                    onRefused={(why) => setRefusedQty((was) => (why ? { key, why } : was?.key === key ? null : was))}
                  />
                  <button type="button" className="qbtn" aria-label="+" onClick={() => actions.setQty(key, line.qty + 1)}>
                    <Icon n="plus" s={16} />
                  </button>
                </div>
                <div className="cb">
                  {translateWith(lang, "each", { p: formatUsd(line.unitPriceCents) })} · {t("batch")}{" "}
                  <span className="mono">{shown?.text ?? "…"}</span>
                  {line.batchId === null && <span className="cb-sug"> ({t("suggested_batch")})</span>}{" "}
                  <button
                    type="button"
                    className="linkbtn"
                    ref={(el) => {
                      if (el) changeLinks.current.set(key, el);
                      else changeLinks.current.delete(key);
                    }}
                    onClick={() => actions.pickBatch(key)}
                  >
                    {t("change_batch")}
                  </button>
                </div>
                {shown?.problem && (
                  <small className="field-line bad batch-note" role="alert">
                    {t(PROBLEM_WORDS[shown.problem].line)}
                  </small>
                )}
                {refusedQty?.key === key && (
                  <small className="field-line bad qty-note" role="alert">
                    {t(refusedQty.why)}
                  </small>
                )}
              </div>
              <div className="cright">
                <span className="ct">{formatUsd(line.qty * line.unitPriceCents)}</span>
                <button type="button" className="xbtn rm" aria-label={t("cancel")} onClick={() => actions.remove(key)}>
                  <Icon n="x" s={16} />
                </button>
              </div>
            </div>
          );
        })}
        {fromStock && <p className="from-stock">{translateWith(lang, "from_stock", { list: fromStock })}</p>}
      </div>
      <div className="cart-tot">
        <div className="trow">
          <span>{t("subtotal")}</span>
          <span className="num">{formatUsd(totals.subtotalCents)}</span>
        </div>
        <div className="disc-row">
          <span>{t("discount")}</span>
          <span className="disc-in">
            <input
              className="qv-in disc-text"
              inputMode="decimal"
              autoComplete="off"
              placeholder="0"
              aria-label={t("discount")}
              value={cart.discountText}
              onChange={(e) => actions.discountText(e.target.value)}
            />
            <select aria-label="type" value={cart.discountType} onChange={(e) => actions.discountType(e.target.value as DiscountType)}>
              {DISCOUNT_TYPES.map(([value, sign]) => (
                <option key={value} value={value}>
                  {sign}
                </option>
              ))}
            </select>
          </span>
          <span className="num">{formatSigned(-totals.discountCents, "usd")}</span>
          {discountNote && (
            <small className="field-line bad disc-note" role="alert">
              {t(discountNote)}
            </small>
          )}
        </div>
        <div className="trow grand">
          <span>{t("total")}</span>
          <RollingNumber className="num" text={formatUsd(totals.totalCents)} />
        </div>
        <div className="trow khr">
          <span />
          <span>
            ≈ <RollingNumber text={formatRiel(rielFor(totals.totalCents, rate), lang)} />
          </span>
        </div>
      </div>
      <div className="paybar">
        <button type="button" className="btn btn-pri" disabled={empty || discountNote !== null} onClick={actions.pay}>
          {empty ? t("pay") : translateWith(lang, "charge", { v: formatUsd(totals.totalCents) })}
        </button>
      </div>
    </aside>
  );
}
