// The columns of a table drawn as it is seen. A table lays its columns out from
// the rows in it: as other rows were drawn its columns would change width, the
// rows' heights with them, and every height measured before would be wrong. So
// its columns are laid out once from the rows drawn and then fixed, laid out
// again when the table's or its frame's width, or the language, changes.
// The rows drawn then need not hold the widest cell of every column: a button,
// a badge or a figure further down can be wider (a product with a printable
// code among products without one). Each drawn row is looked at, and a column
// too narrow for one of its cells is widened to what the cell needs before the
// row is painted, the room taken from the other columns as far as their own
// cells allow (names wrap). A column keeps the widest cell it has met as its
// least width, so a row scrolled away keeps the room it needed.
import { useLayoutEffect, useRef, type RefObject } from "react";

/** How much wider than its column a cell's content must be to count (a fraction of a pixel is rounding). */
const SLACK_PX = 1;

/** How many layouts are remembered (tables by language and width): a window resized through many widths leaves no trail. */
const KEPT_LAYOUTS = 32;

/**
 * The columns as last laid out and the least width each had met, by the table's
 * kind (its class and its heads' words, so its language) and its frame's width:
 * a list opened again (back from an editor, or later in the day) shows its
 * columns as the person left them, whichever rows are drawn first.
 */
const laidOut = new Map<string, { widths: number[]; least: number[] }>();

/** The width a cell's content needs: from the cell's start to the content's far edge, and the padding and border after it. */
function needs(cell: HTMLTableCellElement): number {
  const content = document.createRange();
  content.selectNodeContents(cell);
  const box = cell.getBoundingClientRect();
  const style = getComputedStyle(cell);
  return content.getBoundingClientRect().right - box.left + parseFloat(style.paddingRight) + parseFloat(style.borderRightWidth);
}

/**
 * Keeps the columns of the table around `edge` (an element in its body) fixed
 * while `on`, widening a column for a wider cell as its row is drawn. Call it
 * in the component that draws the rows: it looks at them after each of its renders.
 */
export function useSteadyColumns(edge: RefObject<HTMLElement | null>, on: boolean): void {
  const look = useRef<(() => void) | null>(null);

  useLayoutEffect(() => {
    const table = on ? edge.current?.closest("table") : null;
    const head = table?.tHead?.rows[0];
    if (!table || !head) return;
    // Per column, the widest cell met since the columns were laid out afresh for this width and language.
    let least: number[] = [];
    const loosen = () => {
      table.style.tableLayout = "";
      for (const cell of head.cells) {
        cell.style.width = "";
        cell.style.minWidth = "";
      }
    };
    // A table of fixed columns keeps its width when its frame narrows: the frame is watched too.
    const frame = table.parentElement;
    const sizes = () => [table.getBoundingClientRect().width, frame?.clientWidth ?? 0];
    let was = [-1, -1];
    const kind = () => [table.className, ...[...head.cells].map((cell) => cell.textContent), frame?.clientWidth ?? 0].join("|");
    // The kind the columns were last laid out afresh for.
    let key = "";
    const fixed = (widths: readonly number[]) => {
      widths.forEach((w, k) => {
        head.cells[k].style.minWidth = "";
        head.cells[k].style.width = `${w}px`;
      });
      table.style.tableLayout = "fixed";
      was = sizes();
      laidOut.delete(key);
      laidOut.set(key, { widths: [...widths], least: [...least] });
      if (laidOut.size > KEPT_LAYOUTS) laidOut.delete(laidOut.keys().next().value!);
    };
    // Laid out by the table from its rows drawn, or, given the columns' widths, kept at those where
    // they can be: a column widened for a cell takes its room from the others, as far as their cells allow.
    const fix = (keep?: readonly number[]) => {
      loosen();
      [...head.cells].forEach((cell, k) => {
        if (keep) cell.style.width = `${keep[k]}px`;
        if (least[k] > 0) cell.style.minWidth = `${least[k]}px`;
      });
      const widths = [...head.cells].map((cell) => cell.getBoundingClientRect().width);
      if (widths.some((w) => w > 0)) fixed(widths);
    };
    // A first layout, or another width or language: as this table was last laid out at this width in
    // this language, else from its rows drawn, what they need measured afresh (a badge may wrap at one
    // width, a word be longer in Khmer).
    const relayout = () => {
      loosen();
      key = kind();
      const before = laidOut.get(key);
      least = before ? [...before.least] : [];
      if (before && before.widths.length === head.cells.length) fixed(before.widths);
      else fix();
    };
    const widen = () => {
      // Drawn in another language or width before the page's own notice of it came: laid out afresh first.
      if (kind() !== key) relayout();
      if (table.style.tableLayout !== "fixed") return;
      let wider = false;
      for (const body of table.tBodies) {
        for (const row of body.rows) {
          let k = 0;
          for (const cell of row.cells) {
            // A cell across columns (a spacer, the empty list's words) sets no column's width.
            if (cell.colSpan === 1 && cell.scrollWidth > cell.clientWidth + SLACK_PX) {
              const need = needs(cell);
              if (need > (least[k] ?? 0) + SLACK_PX) {
                least[k] = need;
                wider = true;
              }
            }
            k += cell.colSpan;
          }
        }
      }
      if (wider) fix([...head.cells].map((cell) => cell.getBoundingClientRect().width));
    };
    relayout();
    look.current = widen;
    if (typeof ResizeObserver === "undefined") {
      return () => {
        look.current = null;
        loosen();
      };
    }
    const resized = new ResizeObserver(() => {
      if (sizes().some((w, k) => Math.abs(w - was[k]) > 0.5)) relayout();
    });
    resized.observe(table);
    if (frame) resized.observe(frame);
    const relabelled = new MutationObserver(relayout);
    relabelled.observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
    return () => {
      look.current = null;
      resized.disconnect();
      relabelled.disconnect();
      loosen();
    };
  }, [edge, on]);

  // After every render of the rows: the rows just drawn, before they are painted.
  useLayoutEffect(() => look.current?.());
}
