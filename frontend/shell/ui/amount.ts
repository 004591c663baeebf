// Parsers of typed amounts. Only ASCII digits count: a Khmer digit or a minus
// sign makes the whole text invalid rather than silently changing its value.

const AMOUNT_NOISE = /[\s,$៛]/g;
const AMOUNT_SHAPE = /^(?:\d+(?:\.\d*)?|\.\d+)$/;
const WHOLE_SHAPE = /^\s*(\d+)\s*$/;

/** A typed dollar or riel amount: a non-negative number, or NaN. */
export function parseAmount(text: string): number {
  const bare = String(text ?? "").replace(AMOUNT_NOISE, "");
  if (!AMOUNT_SHAPE.test(bare)) return NaN;
  const value = Number(bare);
  return Number.isFinite(value) ? value : NaN;
}

/** A typed whole number (a quantity): the number, or NaN. */
export function parseWholeNumber(text: string): number {
  const m = WHOLE_SHAPE.exec(String(text ?? ""));
  if (!m) return NaN;
  const value = Number(m[1]);
  // Beyond 2^53 the number would no longer be the one typed.
  return Number.isSafeInteger(value) ? value : NaN;
}
