// The built-in product catalogue's data, shipped empty. A build given an
// owner-supplied extract replaces this module with the checked extract, its
// name and licence, and writes its own date into `built`.
export const source = "No built-in product records in this build; barcodes are looked up online";
export const built = "";
/** One JSON array text of catalogue records, parsed when the catalogue loads. */
export const text = "[]";
