// One product of the register's grid, and the small picture the cart and the
// unit panel show. Tiles are memoised by row: the register keeps unchanged
// rows as they were, so a reload that changes nothing re-renders none.
import { memo } from "react";
import { formatUsd } from "../ledger/money";
import type { PackUnit } from "../ledger/packUnits";
import type { ProductListRow } from "../ledger/queries";
import { packLabel } from "../ledger/units";
import { translate, type Lang } from "../i18n";
import { usePicture } from "../shell/pictures";

/** The product's picture, or an empty placeholder of the same size. */
export function ProductThumb({ productId, size, className = "pthumb" }: { productId: number; size: number; className?: string }) {
  const src = usePicture(productId);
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

function TilePicture({ productId }: { productId: number }) {
  const src = usePicture(productId);
  return src ? <img className="pimg" src={src} alt="" loading="lazy" decoding="async" /> : null;
}

export const ProductTile = memo(function ProductTile({
  product,
  stock,
  packs,
  selected,
  lang,
  onTap,
}: {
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
  return (
    <button
      type="button"
      className={"ptile" + (out ? " dis" : "") + (selected ? " sel" : "")}
      disabled={out}
      aria-pressed={hasPacks ? selected : undefined}
      onClick={() => onTap(product)}
    >
      {product.has_image ? <TilePicture productId={product.id} /> : null}
      <span className="pn clamp2" title={product.name}>
        {product.name}
      </span>
      {second && <span className="pu">{second}</span>}
      <span className="pp">
        {formatUsd(product.price_cents)} / {product.unit}
      </span>
      {out ? (
        <span className="bdg bdg-bad">{translate(lang, "out_of_stock")}</span>
      ) : stock < product.reorder_point ? (
        <span className="bdg bdg-warn">
          {translate(lang, "low")} · {stock}
        </span>
      ) : null}
      {hasPacks && (
        <span className="pchips">
          <span className="bdg bdg-mute">{product.unit}</span>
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
