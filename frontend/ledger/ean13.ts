// EAN-13 check digits, the shop's own numbers for products without a
// manufacturer's barcode, and the symbol drawn for the label sheet.

const TWELVE_DIGITS = /^[0-9]{12}$/;
const THIRTEEN_DIGITS = /^[0-9]{13}$/;

/** Check digit of 12 digits: weights 1 and 3 alternating from the left. */
export function ean13CheckDigit(digits: string): number {
  if (typeof digits !== "string" || !TWELVE_DIGITS.test(digits)) throw new Error("need exactly 12 digits");
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(digits[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

export function isEan13(code: string): boolean {
  return typeof code === "string" && THIRTEEN_DIGITS.test(code) && ean13CheckDigit(code.slice(0, 12)) === Number(code[12]);
}

const MAX_PRODUCT_ID = 9_999_999_999;

/** "20" (in-store range), the id in 10 digits, the check digit. */
export function internalBarcode(productId: number): string {
  if (!Number.isInteger(productId) || productId < 1 || productId > MAX_PRODUCT_ID) throw new Error("bad product id");
  const twelve = "20" + String(productId).padStart(10, "0");
  return twelve + ean13CheckDigit(twelve);
}

// The symbology's digit sets. R is L with bars and spaces swapped; G is R
// read backwards.
const L_SET = ["0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"];
const R_SET = L_SET.map((p) => [...p].map((m) => (m === "1" ? "0" : "1")).join(""));
const G_SET = R_SET.map((p) => [...p].reverse().join(""));

// Which set each of digits 2 to 7 takes, chosen by the first digit.
const PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"];

/** The 95 modules of a valid code, "1" for a bar and "0" for a space. */
function ean13Modules(code: string): string {
  if (!isEan13(code)) throw new Error("not a valid EAN-13: " + code);
  const d = [...code].map(Number);
  const parity = PARITY[d[0]];
  let modules = "101";
  for (let i = 1; i <= 6; i++) modules += (parity[i - 1] === "L" ? L_SET : G_SET)[d[i]];
  modules += "01010";
  for (let i = 7; i <= 12; i++) modules += R_SET[d[i]];
  return modules + "101";
}

const isGuardModule = (i: number) => i <= 2 || (i >= 45 && i <= 49) || i >= 92;

/** The symbol as scalable SVG text: no width or height of its own. */
export function ean13Svg(code: string, options: { moduleWidth?: number; height?: number } = {}): string {
  const modules = ean13Modules(code);
  const w = options.moduleWidth ?? 2;
  const h = options.height ?? 60;
  const quiet = 6 * w;
  const width = 95 * w + 2 * quiet;
  const height = h + 8 + 14;

  const rects: string[] = [];
  let i = 0;
  while (i < modules.length) {
    if (modules[i] === "0") {
      i++;
      continue;
    }
    const start = i;
    while (i < modules.length && modules[i] === "1") i++;
    const barHeight = isGuardModule(start) ? h + 8 : h;
    rects.push(`<rect x="${quiet + start * w}" y="0" width="${(i - start) * w}" height="${barHeight}"/>`);
  }

  const text = `${code[0]} ${code.slice(1, 7)} ${code.slice(7)}`;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" role="img" aria-label="${code}">` +
    `<g fill="#000">${rects.join("")}</g>` +
    `<text x="${width / 2}" y="${height - 3}" text-anchor="middle" font-family="ui-monospace, monospace" font-size="12">${text}</text>` +
    `</svg>`
  );
}
