// Names as typed and as shown. A name is capped where it is typed (the
// product look-up cuts its texts at the same length) and clamped wherever it
// is listed, so one long name cannot stretch a tile or a row.

/** The most characters a typed name (product, generic, brand, supplier, category, user) may have. */
export const NAME_MAX = 120;

/** A typed name cut at the cap, for fields where the browser's own limit does not apply (a paste in a test, a script). */
export const capName = (text: string): string => (text.length > NAME_MAX ? text.slice(0, NAME_MAX) : text);

/** The attributes that cap a name field. */
export const NAME_FIELD = { maxLength: NAME_MAX } as const;

/**
 * Under a name field: nothing while the name is short, the count of
 * characters near the cap, and `atCap` (the caller's words) once it is reached.
 */
export function NameCount({ value, atCap }: { value: string; atCap: string }) {
  const n = value.length;
  if (n < NAME_MAX - 20) return null;
  const full = n >= NAME_MAX;
  return (
    <small className={full ? "name-count bad" : "name-count"} aria-live="polite">
      {full ? atCap : `${n}/${NAME_MAX}`}
    </small>
  );
}

/**
 * A name in a list or a tile: at most two lines, cut with an ellipsis, the
 * whole name in its title. Older rows and imports may still hold long ones.
 */
export function Clamp({ text, className, as: Tag = "span" }: { text: string; className?: string; as?: "span" | "b" | "strong" }) {
  return (
    <Tag className={className ? `clamp2 ${className}` : "clamp2"} title={text}>
      {text}
    </Tag>
  );
}
