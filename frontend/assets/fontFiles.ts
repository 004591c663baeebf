// The font files come straight from the npm font packages; in the build each
// one is renamed to the stem the page document promises (inter-var-<hash>.woff2, ...).
export const FONT_STEMS: Readonly<Record<string, string>> = {
  "inter-latin-wght-normal.woff2": "inter-var",
  "ibm-plex-mono-latin-400-normal.woff2": "ibm-plex-mono-400",
  "ibm-plex-mono-latin-500-normal.woff2": "ibm-plex-mono-500",
  "ibm-plex-mono-latin-600-normal.woff2": "ibm-plex-mono-600",
  "cormorant-garamond-latin-600-normal.woff2": "cormorant-garamond-600",
  "noto-sans-khmer-khmer-wght-normal.woff2": "noto-sans-khmer-var",
  "noto-sans-math-latin-400-normal.woff2": "noto-sans-math-400",
};

/** Output name of a built asset: fonts under their stems, everything else as Vite names it. */
export function assetFileNames(info: { names?: string[]; originalFileNames?: string[] }): string {
  const source = info.originalFileNames?.[0] ?? info.names?.[0] ?? "";
  const base = source.split(/[\\/]/).pop() ?? "";
  const stem = FONT_STEMS[base];
  return stem ? `assets/${stem}-[hash][extname]` : "assets/[name]-[hash][extname]";
}
