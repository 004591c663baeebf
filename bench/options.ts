// The run's choices, from the command line of bench/run.sh (or the
// environment): which benchmarks (their numbers), the big database's years
// (`--years N` or BENCH_YEARS, 5 by default; the small one is always one
// year), and whether the Reports tab opens as on the 1st of the month
// (`--first-of-month` or BENCH_FIRST_OF_MONTH=1: one day of the month so far,
// so the month's own rows weigh least beside the years), the catalogue's
// products (`--products N` or BENCH_PRODUCTS, 3,000 by default), and whether
// the run only generates one database and stops (`--data-only`, for the window
// benchmarks: the one-year shop, or the years `--years` names).
import { DEFAULT_PRODUCTS, sizeOf } from "./paths.ts";

export interface BenchOptions {
  only: string[];
  years: number;
  products: number;
  firstOfMonth: boolean;
  dataOnly: boolean;
  /** The years `--data-only` generates: 1 unless --years (or BENCH_YEARS) names them. */
  dataYears: number;
}

const USAGE = "bench/run.sh [benchmark numbers 1-6] [--years N] [--products N] [--first-of-month] [--data-only]";
/** Above it the generator's rows (a batch per product every 30 days) outgrow any shop. */
const MOST_PRODUCTS = 100_000;

// A whole number of years from 2 up, written as one: "1e1", "10.0" or "" would
// otherwise pass through Number() as some size the person did not ask for.
function yearsFrom(text: string | undefined, where: string): number {
  if (text === undefined) throw new Error(`bench: ${where} needs a number of years (${USAGE})`);
  const years = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(years >= 2)) throw new Error(`bench: ${where} must be a whole number of years from 2 up (the small database is one year), not "${text}"`);
  return years;
}

// The same strictness for the catalogue: a whole number from 1 to MOST_PRODUCTS.
function productsFrom(text: string | undefined, where: string): number {
  if (text === undefined) throw new Error(`bench: ${where} needs a number of products (${USAGE})`);
  const products = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(products >= 1 && products <= MOST_PRODUCTS)) {
    throw new Error(`bench: ${where} must be a whole number of products from 1 to ${MOST_PRODUCTS}, not "${text}"`);
  }
  return products;
}

/** Reads the run's choices; anything it does not know is an error, not a run that measures something else. */
export function benchOptions(argv: string[], env: Record<string, string | undefined>): BenchOptions {
  const only: string[] = [];
  let years = env.BENCH_YEARS === undefined ? 5 : yearsFrom(env.BENCH_YEARS, "BENCH_YEARS");
  let yearsNamed = env.BENCH_YEARS !== undefined;
  let products = env.BENCH_PRODUCTS === undefined ? DEFAULT_PRODUCTS : productsFrom(env.BENCH_PRODUCTS, "BENCH_PRODUCTS");
  let dataOnly = false;
  const flag = env.BENCH_FIRST_OF_MONTH ?? "0";
  if (flag !== "0" && flag !== "1") throw new Error(`bench: BENCH_FIRST_OF_MONTH must be 1 or 0, not "${flag}"`);
  let firstOfMonth = flag === "1";
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--years") (years = yearsFrom(argv[++i], "--years")), (yearsNamed = true);
    else if (a.startsWith("--years=")) (years = yearsFrom(a.slice("--years=".length), "--years")), (yearsNamed = true);
    else if (a === "--products") products = productsFrom(argv[++i], "--products");
    else if (a.startsWith("--products=")) products = productsFrom(a.slice("--products=".length), "--products");
    else if (a === "--first-of-month") firstOfMonth = true;
    else if (a === "--data-only") dataOnly = true;
    else if (/^[1-6]$/.test(a)) only.push(a);
    else throw new Error(`bench: "${a}" is not a benchmark's number or an option (${USAGE})`);
  }
  return { only, years, products, firstOfMonth, dataOnly, dataYears: yearsNamed ? years : 1 };
}

/** The Reports tab's today: today, or the 1st of its month when the run asks for it. */
export const reportDayOf = (today: string, options: BenchOptions): string => (options.firstOfMonth ? `${today.slice(0, 8)}01` : today);

function fromProcess(): BenchOptions {
  try {
    return benchOptions(process.argv.slice(2), process.env);
  } catch (e) {
    // One line, before any database is generated.
    process.stderr.write(`${(e as Error).message}\n`);
    process.exit(2);
  }
}

export const OPTIONS = fromProcess();
/** The big database's years, and its label ("5y", or "5y-200p" on another catalogue). */
export const BIG = OPTIONS.years;
export const PRODUCTS = OPTIONS.products;
export const BIG_LABEL = sizeOf(BIG, PRODUCTS);
