// The panel of a product sold in packs: what is still available, and one
// button per unit that adds one of it. It stays open for more.
import { useEffect } from "react";
import { formatUsd } from "../ledger/money";
import type { PackUnit } from "../ledger/packUnits";
import type { ProductListRow } from "../ledger/catalogue";
import { packBreakdown, packLabel, pluralUnit, qtyText, unitWord } from "../ledger/units";
import { openModals } from "../shell/ui/Modal";
import { translate, translateWith, type Lang } from "../i18n";
import { Icon } from "../shell/ui";
import { extraStrength, ProductThumb } from "./ProductTile";

export function UnitPanel({
  product,
  available,
  packs,
  lang,
  onAdd,
  onClose,
}: {
  product: ProductListRow;
  /** Sellable base units less what the cart already takes. */
  available: number;
  /** The product's sellable packs. */
  packs: readonly PackUnit[];
  lang: Lang;
  onAdd: (pack: PackUnit | null) => void;
  onClose: () => void;
}) {
  // Escape closes the panel, unless a dialog over it takes the key.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && openModals().length === 0) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const strength = extraStrength(product);
  const title = strength ? `${product.name} ${strength}` : product.name;
  const breakdown = packBreakdown(available, packs, lang);
  const units: { key: number; label: string; price: number; factor: number; pack: PackUnit | null }[] = [
    { key: 0, label: unitWord(product.unit, lang), price: product.price_cents, factor: 1, pack: null },
    ...packs.map((p) => ({ key: p.id, label: packLabel(p, lang), price: p.price_cents, factor: p.factor, pack: p })),
  ];
  return (
    <section className="sel-panel" role="group" aria-label={product.name}>
      <div className="sp-head">
        <ProductThumb productId={product.id} size={40} />
        <div className="sp-main">
          <div className="sp-txt">{title}</div>
          <div className="sp-avail">
            {translateWith(lang, "available", { n: qtyText(available), u: pluralUnit(product.unit, lang, available) })}
          </div>
          {breakdown && <div className="sp-eq">{translateWith(lang, "equivalent", { b: breakdown })}</div>}
        </div>
        <button type="button" className="xbtn" aria-label={translate(lang, "close")} onClick={onClose}>
          <Icon n="x" />
        </button>
      </div>
      <div className="sp-units">
        {units.map((u) => (
          <button key={u.key} type="button" className="u-radio" disabled={available < u.factor} onClick={() => onAdd(u.pack)}>
            <span className="ul">{u.label}</span>
            <span className="up">{formatUsd(u.price)}</span>
          </button>
        ))}
      </div>
      <p className="sp-hint">{translate(lang, "tap_to_add")}</p>
    </section>
  );
}
