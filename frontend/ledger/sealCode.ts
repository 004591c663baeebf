// The close-seal code people read off a screen or a slip and compare later:
// short enough to copy by hand, long enough that a rewritten chain shows.

/** The first twelve characters of an audit hash, upper case, as XXXX-XXXX-XXXX. */
export function sealCode(hash: string): string {
  const head = hash.slice(0, 12).toUpperCase();
  return [head.slice(0, 4), head.slice(4, 8), head.slice(8, 12)].join("-");
}
