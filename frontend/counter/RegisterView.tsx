// The register: the product grid with chips, search and the scanner, the
// unit panel, and the cart of the sale being built. It stays mounted while
// other views show (hidden), so the cart and its dialogs survive a change of
// view and the idle lock. Payment, receipt, returns and the drawer plug in
// through the pay seam (`onPay`).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { PackUnit } from "../ledger/packUnits";
import { catLabel, type ProductListRow } from "../ledger/catalogue";
import { errorText } from "../ledger/refusals";
import { useApp } from "../shell/appContext";
import type { TextValues } from "../i18n";
import { emptyDisplay, openCustomerDisplay, publishDisplay } from "../shell/display";
import { clearPictures } from "../shell/pictures";
import { useScanner } from "../shell/scanner";
import { useToday } from "../shell/today";
import { Icon, useBusy, useOpenModalCount, useToast } from "../shell/ui";
import { BatchPicker } from "./BatchPicker";
import { PROBLEM_WORDS, useBatchPreview } from "./batchPreview";
import {
  addOne,
  cartTotals,
  changeUnit,
  cleanDiscountText,
  discountProblem,
  clearCart,
  displayLines,
  EMPTY_CART,
  fromStockList,
  inCart,
  lineKey,
  recheck,
  removeLine,
  setBatch,
  setQty,
  type Cart,
  type CartChange,
  type CartData,
  type CartLine,
  type CartTotals,
  type CartWarning,
} from "./cart";
import { CartPanel, type CartActions } from "./CartPanel";
import { useCheckout } from "./Checkout";
import { DrawerDialog } from "./DrawerDialog";
import { ReturnsDialog } from "./ReturnsDialog";
import { ProductGrid } from "./ProductGrid";
import {
  barcodeMap,
  EMPTY_REGISTER,
  loadRegister,
  passesFilter,
  sellablePacks,
  shareMap,
  sharePacks,
  shareRows,
  type RegisterData,
} from "./registerData";
import { UnitPanel } from "./UnitPanel";

/** What the pay button hands to the payment step: the sale as it stands, and how to empty the cart once it is recorded. */
export interface PayRequest {
  lines: readonly CartLine[];
  totals: CartTotals;
  /** The drawer is open (a sale needs one). */
  drawerOpen: boolean;
  /** Clears the cart and its discount text. */
  done(): void;
}

export interface RegisterViewProps {
  /** True while the register is the view shown. */
  active?: boolean;
  /** The pay button's press; payment, approval and receipt are the caller's. */
  onPay?: (request: PayRequest) => void;
}

function mergeData(old: RegisterData, patch: Partial<RegisterData>): RegisterData {
  return {
    products: patch.products ? shareRows(old.products, patch.products) : old.products,
    stock: patch.stock ? shareMap(old.stock, patch.stock) : old.stock,
    packs: patch.packs ? sharePacks(old.packs, patch.packs) : old.packs,
    categories: patch.categories ? shareRows(old.categories, patch.categories) : old.categories,
    drawer: "drawer" in patch ? (patch.drawer ?? null) : old.drawer,
  };
}

function warnText(w: CartWarning, say: { t: (key: string) => string; tf: (key: string, v: TextValues) => string }): string {
  if (w.key === "sold_out_warn") return say.tf(w.key, { n: w.n });
  if (w.key === "price_bad_note") return say.tf(w.key, { name: w.name });
  return say.t(w.key);
}

export function RegisterView({ active = true, onPay }: RegisterViewProps) {
  const { db, lang, rate, nameEn, nameKm, t, tf, refresh, bumpRefresh, locked } = useApp();
  const today = useToday();
  const toast = useToast();

  const [data, setData] = useState<RegisterData>(EMPTY_REGISTER);
  const dataRef = useRef(data);
  const [cart, setCart] = useState<Cart>(EMPTY_CART);
  const cartRef = useRef(cart);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<number | "all">("all");
  const [selected, setSelected] = useState<number | null>(null);
  const [batchFor, setBatchFor] = useState<string | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [drawerMode, setDrawerMode] = useState<"open" | "close" | null>(null);
  const [returnsOpen, setReturnsOpen] = useState(false);
  const [lead, setLead] = useState<{ key: string } | null>(null);
  const [, whilePaying] = useBusy();
  const openModals = useOpenModalCount();
  const closeUnitPanel = useCallback(() => setSelected(null), []);

  const productsById = useMemo(() => new Map(data.products.map((p) => [p.id, p])), [data.products]);
  const cartData = useMemo<CartData>(
    () => ({ products: productsById, stock: data.stock, packs: data.packs }),
    [productsById, data.stock, data.packs],
  );
  const cartDataRef = useRef(cartData);
  cartDataRef.current = cartData;

  // The context's look-ups are new after every refresh; the tiles' callbacks must not be.
  const say = useRef({ toast, t, tf });
  say.current = { toast, t, tf };
  // Cart changes work on the latest cart (a scan can follow a scan before React renders), and tell their warning once.
  const apply = useCallback((change: (cart: Cart, data: CartData) => CartChange) => {
    const r = change(cartRef.current, cartDataRef.current);
    cartRef.current = r.cart;
    setCart(r.cart);
    if (r.warn) say.current.toast(warnText(r.warn, say.current), "warn");
  }, []);

  // ---- loading -----------------------------------------------------------
  const loads = useRef(0);
  const load = useCallback(() => {
    const mine = ++loads.current;
    loadRegister(db, (patch) => {
      // A newer load owns the state; this one's late pieces are dropped.
      if (mine !== loads.current) return;
      const next = mergeData(dataRef.current, patch);
      dataRef.current = next;
      setData(next);
      if (patch.products || patch.packs) {
        const byId = new Map(next.products.map((p) => [p.id, p]));
        apply((c) => recheck(c, { products: byId, stock: next.stock, packs: next.packs }));
      }
    }).catch(() => undefined);
  }, [db, apply]);

  // A new day: batches that expired at midnight leave the stock and the suggestions.
  useEffect(() => {
    load();
  }, [load, refresh, today]);
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current) load();
    wasActive.current = active;
  }, [active, load]);

  // The page's picture store belongs to the signed-in user: the register leaves at sign-out.
  useEffect(() => () => clearPictures(), []);

  // ---- cart and display -----------------------------------------------------
  const totals = useMemo(() => cartTotals(cart, rate), [cart, rate]);
  const checkout = useCheckout({
    sale: () => ({ lines: cartRef.current.lines, totals: cartTotals(cartRef.current, rate) }),
    productById: (id) => productsById.get(id),
    clearCart: () => apply((c) => ({ cart: clearCart(c), warn: null })),
  });
  const linesForDisplay = useMemo(() => displayLines(cart, cartData, lang), [cart, cartData, lang]);
  useEffect(() => {
    // The receipt's thank-you stays on the display until the receipt closes.
    if (checkout.receiptOpen) return;
    void publishDisplay({ ...emptyDisplay(nameEn, nameKm, rate), ...totals, lines: linesForDisplay });
  }, [linesForDisplay, totals, nameEn, nameKm, rate, checkout.receiptOpen]);
  // Leaving (sign-out) shows the empty sale; the names and the rate stay as they were.
  useEffect(
    () => () => {
      const { nameEn: _en, nameKm: _km, rate: _rate, ...emptySale } = emptyDisplay();
      void publishDisplay(emptySale);
    },
    [],
  );

  const preview = useBatchPreview(db, cart.lines, data.packs, refresh, today);
  const fromStock = useMemo(() => fromStockList(cart, cartData, lang), [cart, cartData, lang]);

  // ---- adding --------------------------------------------------------------
  const codes = useMemo(() => barcodeMap(data.products, data.packs), [data.products, data.packs]);
  const addUnit = useCallback(
    (product: ProductListRow, pack: PackUnit | null) => apply((c, d) => addOne(c, d, product, pack)),
    [apply],
  );
  const onTap = useCallback(
    (product: ProductListRow) => {
      if (sellablePacks(dataRef.current.packs, product.id).length === 0) addUnit(product, null);
      else setSelected((s) => (s === product.id ? null : product.id));
    },
    [addUnit],
  );

  const visible = useMemo(
    () => data.products.filter((p) => passesFilter(p, category, search)),
    [data.products, category, search],
  );

  const onSearchEnter = () => {
    const code = search.trim();
    const hit = codes.get(code);
    if (hit) {
      addUnit(hit.product, hit.pack);
      setSearch("");
    } else if (/^\d{8,}$/.test(code) && visible.length === 0) {
      toast(tf("unknown_barcode", { c: code }), "warn");
    }
  };

  const dialogOpen = batchFor !== null || drawerMode !== null || returnsOpen;
  useScanner(
    (code) => {
      const hit = codes.get(code);
      if (hit) addUnit(hit.product, hit.pack);
      else toast(tf("unknown_barcode", { c: code }), "warn");
    },
    active && !locked && !dialogOpen && openModals === 0,
    { inFields: true },
  );

  // ---- cart panel ----------------------------------------------------------
  const actions: CartActions = {
    clear: () => apply((c) => ({ cart: clearCart(c), warn: null })),
    setQty: (key, qty) => apply((c, d) => setQty(c, d, key, qty)),
    changeUnit: (key, uomId) => apply((c, d) => changeUnit(c, d, key, uomId)),
    remove: (key) => apply((c, d) => removeLine(c, d, key)),
    pickBatch: (key) => setBatchFor(key),
    discountText: (text) => apply((c) => ({ cart: { ...c, discountText: cleanDiscountText(text, c.discountType, lang, c.discountText) }, warn: null })),
    discountType: (type) => apply((c) => ({ cart: { ...c, discountType: type, discountText: "" }, warn: null })),
    pay: () =>
      void whilePaying(async () => {
        // A riel discount that does not read would charge the wrong total.
        const problem = discountProblem(cartRef.current);
        if (problem) return toast(t(problem), "warn");
        // A sale needs an open drawer: open it first, then the next press pays.
        if (dataRef.current.drawer === null) {
          toast(t("pay_needs_drawer"), "warn");
          setDrawerMode("open");
          return;
        }
        // The batches are read again for this very cart, on the clock's date:
        // the preview shown may still be on its way, or date from before
        // midnight or before a batch was blocked or sold elsewhere.
        const lines = cartRef.current.lines;
        const checked = await preview.check(lines).catch((e: unknown) => void toast(errorText(e, lang), "warn"));
        if (!checked) return;
        // The cart changed meanwhile: the next press pays for that one.
        if (cartRef.current.lines !== lines) return;
        for (const line of lines) {
          const shown = checked.get(lineKey(line));
          if (!shown?.problem) continue;
          // Not a payment the sale would refuse: the person is led to the line that must change.
          setSheetOpen(true);
          setLead({ key: lineKey(line) });
          const name = productsById.get(line.productId)?.name ?? "";
          return toast(tf(PROBLEM_WORDS[shown.problem].pay, { name, b: shown.text }), "warn");
        }
        if (!onPay) return checkout.openPayment();
        onPay({
          lines,
          totals: cartTotals(cartRef.current, rate),
          drawerOpen: dataRef.current.drawer !== null,
          done: () => apply((c) => ({ cart: clearCart(c), warn: null })),
        });
      }),
  };

  const batchLine = batchFor === null ? undefined : cart.lines.find((l) => lineKey(l) === batchFor);
  const batchProduct = batchLine ? productsById.get(batchLine.productId) : undefined;
  const panelProduct = selected === null ? undefined : productsById.get(selected);

  return (
    <div className="pos" hidden={!active}>
      <div className="pos-cat">
        <div className="pos-tools">
          <div className="search-box">
            <Icon n="search" />
            <input
              type="search"
              placeholder={t("search_meds")}
              aria-label={t("search_meds")}
              autoComplete="off"
              data-scan-ok=""
              value={search}
              onChange={(e) => setSearch(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  onSearchEnter();
                }
              }}
            />
          </div>
          <button type="button" className="btn btn-out pos-returns" onClick={() => setReturnsOpen(true)}>
            {t("returns")}
          </button>
          <button type="button" className="btn btn-out pos-display" title={t("customer_display")} onClick={() => void openCustomerDisplay()}>
            <Icon n="screen" />
            {t("customer_display")}
          </button>
          <button type="button" className="btn btn-out pos-drawer" onClick={() => setDrawerMode(data.drawer ? "close" : "open")}>
            <Icon n="wallet" />
            {t(data.drawer ? "close_drawer" : "open_drawer")}
          </button>
        </div>
        <div className="chips">
          <button type="button" className={category === "all" ? "chip on" : "chip"} aria-pressed={category === "all"} onClick={() => setCategory("all")}>
            {t("all")}
          </button>
          {data.categories.map((c) => (
            <button
              key={c.id}
              type="button"
              className={category === c.id ? "chip on" : "chip"}
              aria-pressed={category === c.id}
              onClick={() => setCategory(c.id)}
            >
              {catLabel(lang, c)}
            </button>
          ))}
        </div>
        {visible.length === 0 ? (
          <p className="empty">{t("no_results")}</p>
        ) : (
          // Hidden behind another view, the grid follows no scrolling: it is drawn again on return.
          active && (
            <ProductGrid
              db={db}
              products={visible}
              stock={data.stock}
              packs={data.packs}
              selected={selected}
              lang={lang}
              onTap={onTap}
            />
          )
        )}
        {panelProduct && (
          <UnitPanel
            product={panelProduct}
            available={(data.stock.get(panelProduct.id) ?? 0) - inCart(cartData, cart.lines, panelProduct.id)}
            packs={sellablePacks(data.packs, panelProduct.id)}
            lang={lang}
            onAdd={(pack) => addUnit(panelProduct, pack)}
            onClose={closeUnitPanel}
          />
        )}
      </div>
      <CartPanel
        cart={cart}
        data={cartData}
        packs={data.packs}
        totals={totals}
        fromStock={fromStock}
        preview={preview.lines}
        rate={rate}
        lang={lang}
        open={sheetOpen}
        onToggle={() => setSheetOpen((o) => !o)}
        actions={actions}
        lead={lead}
      />
      {drawerMode && (
        <DrawerDialog
          mode={drawerMode}
          onClose={() => setDrawerMode(null)}
          onDone={() => {
            setDrawerMode(null);
            toast(t("drawer_saved"), "good");
            bumpRefresh();
          }}
        />
      )}
      {returnsOpen && (
        <ReturnsDialog
          onClose={() => setReturnsOpen(false)}
          onDone={(message) => {
            setReturnsOpen(false);
            toast(message, "good");
            bumpRefresh();
            load();
          }}
        />
      )}
      {checkout.dialogs}
      {batchLine && batchProduct && (
        <BatchPicker
          productName={batchProduct.name}
          productId={batchProduct.id}
          unit={batchProduct.unit}
          value={batchLine.batchId}
          onClose={() => setBatchFor(null)}
          onPick={(id) => {
            const key = lineKey(batchLine);
            apply((c) => ({ cart: setBatch(c, key, id), warn: null }));
            setBatchFor(null);
          }}
        />
      )}
    </div>
  );
}
