// Where the benchmark keeps its tools and cached databases (git-ignored).
import { join, resolve } from "node:path";

export const ROOT = resolve(process.env.QUENBY_ROOT ?? process.cwd());
export const BUILD = join(ROOT, "build-bench");
export const HOST_BIN = join(BUILD, "quenby-host");
export const BENCH_BIN = join(BUILD, "quenby-bench");
export const DATA = join(BUILD, "data");

/** The generator's catalogue unless --products says otherwise. */
export const DEFAULT_PRODUCTS = 3000;
/** A generated size's name: "5y" for the usual catalogue, "1y-200p" for another. */
export const sizeOf = (years: number, products = DEFAULT_PRODUCTS) =>
  products === DEFAULT_PRODUCTS ? `${years}y` : `${years}y-${products}p`;

/** The cached data home of one size (XDG_DATA_HOME is its "data" folder). */
export const homeOf = (years: number, products = DEFAULT_PRODUCTS) => join(DATA, sizeOf(years, products));
export const folderOf = (home: string) => join(home, "data", "com.brackmoor.quenby");
export const dbFileOf = (home: string) => join(folderOf(home), "quenby.db");
export const plainCopyOf = (years: number, products = DEFAULT_PRODUCTS) => join(DATA, `${sizeOf(years, products)}-plain.db`);
/** The table of a run on that size of the big database. */
export const resultsOf = (years: number, products = DEFAULT_PRODUCTS) => join(BUILD, `bench-results-${sizeOf(years, products)}.md`);
/** The independent SQLCipher build for the start's reference, installed by run.sh (none when npm could not). */
export const REFERENCE_DIR = join(BUILD, "ref");
export const REFERENCE_JS = join(BUILD, "js", "reference.mjs");
