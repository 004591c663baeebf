/** A sale's number as printed and typed back: the id padded with zeros to 5 digits (42 → 00042); longer ids stay whole. */
export const saleNumber = (saleId: number) => String(saleId).padStart(5, "0");
