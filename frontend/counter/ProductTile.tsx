// One product of the register's grid, and the small picture the cart and the
// unit panel show. Tiles are memoised by row: the register keeps unchanged
// rows as they were, so a reload that changes nothing re-renders none.
import { memo, useContext, useEffect, useRef } from "react";
import type { DbAdapter } from "../data/adapter";
import { formatUsd } from "../ledger/money";
import { isChargeable } from "../ledger/sales";
import type { PackUnit } from "../ledger/packUnits";
import type { ProductListRow } from "../ledger/catalogue";
import { packLabel, qtyText, unitWord } from "../ledger/units";
import { translate, type Lang } from "../i18n";
import { AppContext } from "../shell/appContext";
import { askPicture, usePicture, usePictureOnScreen } from "../shell/pictures";

/** The product's picture, or an empty placeholder of the same size. */
export function ProductThumb({ productId, size, className = "pthumb" }: { productId: number; size: number; className?: string }) {
  const src = usePicture(productId);
  // A product in the sale may never have had its tile on screen.
  const db = useContext(AppContext)?.db;
  useEffect(() => {
    if (db) askPicture(db, productId);
  }, [db, productId]);
  return src ? (
    <img className={className} src={src} alt="" width={size} height={size} loading="lazy" />
  ) : (
    <span className="pthumb-empty" style={{ width: size, height: size }} aria-hidden="true" />
  );
}

/** The product's strength when it is set and the name does not already say it; else "". */
export function extraStrength(product: Pick<ProductListRow, "name" | "strength">): string {
  const strength = product.strength?.trim();
  return strength && !product.name.toLowerCase().includes(strength.toLowerCase()) ? strength : "";
}

/** The line under a product's name: its strength unless the name says it, else its brand. */
export function subLine(product: Pick<ProductListRow, "name" | "strength" | "brand">): string {
  const strength = extraStrength(product);
  if (strength) return strength;
  const brand = product.brand?.trim();
  return brand && brand !== "—" ? brand : "";
}

/** The tile's picture, read once the tile comes near the screen; its place is kept meanwhile. */
function TilePicture({ db, productId }: { db: DbAdapter; productId: number }) {
  const holder = useRef<HTMLSpanElement>(null);
  const src = usePictureOnScreen(db, productId, holder);
  return src ? (
    <img className="pimg" src={src} alt="" decoding="async" />
  ) : (
    <span ref={holder} className="pimg pimg-wait" aria-hidden="true" />
  );
}

export const ProductTile = memo(function ProductTile({
  db,
  product,
  stock,
  packs,
  selected,
  lang,
  onTap,
}: {
  db: DbAdapter;
  product: ProductListRow;
  stock: number;
  /** The product's sellable packs. */
  packs: readonly PackUnit[];
  selected: boolean;
  lang: Lang;
  onTap: (product: ProductListRow) => void;
}) {
  const out = stock <= 0;
  const second = subLine(product);
  const hasPacks = packs.length > 0;
  // Marked, not disabled: the tap says why it cannot be sold.
  const noPrice = !isChargeable(product.price_cents) && !packs.some((p) => isChargeable(p.price_cents));
  return (
    <button
      type="button"
      className={"ptile" + (out ? " dis" : "") + (noPrice ? " no-price" : "") + (selected ? " sel" : "")}
      disabled={out}
      aria-pressed={hasPacks ? selected : undefined}
      onClick={() => onTap(product)}
    >
      {product.has_image ? <TilePicture db={db} productId={product.id} /> : null}
      <span className="pn clamp2" title={product.name}>
        {product.name}
      </span>
      {second && <span className="pu">{second}</span>}
      <span className="pp">
        {formatUsd(product.price_cents)} / {unitWord(product.unit, lang)}
      </span>
      {out ? (
        <span className="bdg bdg-bad">{translate(lang, "out_of_stock")}</span>
      ) : noPrice ? (
        <span className="bdg bdg-bad">{translate(lang, "price_bad")}</span>
      ) : stock < product.reorder_point ? (
        <span className="bdg bdg-warn">
          {translate(lang, "low")} · {qtyText(stock)}
        </span>
      ) : null}
      {hasPacks && (
        <span className="pchips">
          <span className="bdg bdg-mute">{unitWord(product.unit, lang)}</span>
          {packs.map((p) => (
            <span key={p.id} className="bdg bdg-mute">
              {packLabel(p, lang)}
            </span>
          ))}
        </span>
      )}
    </button>
  );
});
