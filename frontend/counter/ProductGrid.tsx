// The register's grid as it is seen: the tiles go in rows of as many as the
// grid's width holds, and only the rows near the screen are in the document.
// Each row lays its tiles on the grid's own columns, so a tile sits and sizes
// exactly as in one grid of every tile; the column count is read back from
// the laid-out grid whenever its width changes.
import { memo, useCallback, useLayoutEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import type { ProductListRow } from "../ledger/catalogue";
import type { Lang } from "../i18n";
import { WHOLE_LIST_ROWS, Windowed } from "../shell/ui";
import { ProductTile } from "./ProductTile";
import { sellablePacks, type RegisterData } from "./registerData";

/**
 * A row's height before any row like it is drawn: a tile's least height and the gap under it, more
 * with a picture (as measured in English; the rows drawn then give the rest theirs).
 */
const ROW_ESTIMATE = 150;
const ROW_WITH_PICTURE_ESTIMATE = 185;

/** How many columns the laid-out grid has; none before it is laid out (hidden, or no layout at all). */
export function gridColumns(grid: Element): number {
  const tracks = getComputedStyle(grid).gridTemplateColumns.trim().split(/\s+/);
  return tracks.filter((t) => /^\d+(\.\d+)?px$/.test(t)).length;
}

/** The grid's column count, read on mount and on every change of its width; 1 until it is known. */
function useColumns(grid: React.RefObject<HTMLElement | null>): number {
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    const element = grid.current;
    if (!element) return;
    const read = () => {
      const n = gridColumns(element);
      // A hidden grid has no tracks: it keeps the count it had.
      if (n > 0) setColumns(n);
    };
    read();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, [grid]);
  return columns;
}

export interface ProductGridProps {
  db: DbAdapter;
  products: readonly ProductListRow[];
  stock: RegisterData["stock"];
  packs: RegisterData["packs"];
  selected: number | null;
  lang: Lang;
  onTap: (product: ProductListRow) => void;
}

/** Memoised: a change to the cart alone renders no part of the grid. */
export const ProductGrid = memo(function ProductGrid({ db, products, stock, packs, selected, lang, onTap }: ProductGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  const columns = useColumns(grid);
  const rows = Math.ceil(products.length / columns);
  const rowKey = useCallback((i: number) => `${columns}:${products[i * columns].id}`, [products, columns]);
  const estimate = useCallback(
    (i: number) =>
      products.slice(i * columns, (i + 1) * columns).some((p) => p.has_image) ? ROW_WITH_PICTURE_ESTIMATE : ROW_ESTIMATE,
    [products, columns],
  );
  return (
    <div className="prod-grid" ref={grid}>
      <Windowed
        as="blocks"
        count={rows}
        // Drawn whole up to about as many tiles as a table's rows, not as many rows of tiles.
        wholeUpTo={Math.ceil(WHOLE_LIST_ROWS / columns)}
        estimate={estimate}
        rowKey={rowKey}
        row={(i, measure) => (
          <div key={rowKey(i)} ref={measure} data-index={i} className="prod-row">
            {products.slice(i * columns, (i + 1) * columns).map((p) => (
              <ProductTile
                key={p.id}
                db={db}
                product={p}
                stock={stock.get(p.id) ?? 0}
                packs={sellablePacks(packs, p.id)}
                selected={selected === p.id}
                lang={lang}
                onTap={onTap}
              />
            ))}
          </div>
        )}
      />
    </div>
  );
});
