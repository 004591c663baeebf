// The parts of a searchable list: the search field, and a table in its
// scrolling frame whose body says so in words when there is nothing to show.
import type { ReactNode, Ref } from "react";
import { Icon } from "./Icon";
import { TableWrap } from "./TableWrap";

export interface SearchBoxProps {
  value: string;
  onSearch: (text: string) => void;
  /** The field's accessible name, and its placeholder unless one is given. */
  label: string;
  placeholder?: string;
  /** The wrapping element; a label also focuses the field when its icon is clicked. */
  as?: "label" | "div";
}

export function SearchBox({ value, onSearch, label, placeholder = label, as: Wrap = "div" }: SearchBoxProps) {
  return (
    <Wrap className="search-box">
      <Icon n="search" s={17} />
      <input type="search" value={value} placeholder={placeholder} aria-label={label} onChange={(e) => onSearch(e.target.value)} />
    </Wrap>
  );
}

export interface TableFrameProps {
  className?: string;
  /** The head row's cells; none, no head. */
  head?: ReactNode;
  /** How many columns the empty row spans. */
  span?: number;
  /** Shown as the body's only row when given (false or null: the rows alone). */
  empty?: ReactNode;
  children?: ReactNode;
  /** The frame's element: the box a list drawn as seen scrolls in, where it has one, or where a view finds its rows. */
  frame?: Ref<HTMLDivElement>;
}

export function TableFrame({ className, head, span, empty, children, frame }: TableFrameProps) {
  return (
    <TableWrap frame={frame}>
      <table className={className}>
        {head != null && (
          <thead>
            <tr>{head}</tr>
          </thead>
        )}
        <tbody>
          {empty != null && empty !== false && <EmptyRow span={span}>{empty}</EmptyRow>}
          {children}
        </tbody>
      </table>
    </TableWrap>
  );
}

/** A table body's only row, saying why there are no others. */
export function EmptyRow({ span, children }: { span?: number; children: ReactNode }) {
  return (
    <tr>
      <td colSpan={span} className="empty">
        {children}
      </td>
    </tr>
  );
}
