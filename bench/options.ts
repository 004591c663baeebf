// The run's choices, from the command line of bench/run.sh (or the
// environment): which benchmarks (their numbers), the big database's years
// (`--years N` or BENCH_YEARS, 5 by default; the small one is always one
// year), and whether the Reports tab opens as on the 1st of the month
// (`--first-of-month` or BENCH_FIRST_OF_MONTH=1: one day of the month so far,
// so the month's own rows weigh least beside the years).
export interface BenchOptions {
  only: string[];
  years: number;
  firstOfMonth: boolean;
}

export function benchOptions(argv: string[], env: Record<string, string | undefined>): BenchOptions {
  const only: string[] = [];
  let years = Number(env.BENCH_YEARS ?? 5);
  let firstOfMonth = env.BENCH_FIRST_OF_MONTH === "1";
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--years") years = Number(argv[++i]);
    else if (a.startsWith("--years=")) years = Number(a.slice("--years=".length));
    else if (a === "--first-of-month") firstOfMonth = true;
    else only.push(a);
  }
  if (!Number.isInteger(years) || years < 2) throw new Error(`bench: the big database's years must be a whole number from 2 up, not ${years}`);
  return { only, years, firstOfMonth };
}

export const OPTIONS = benchOptions(process.argv.slice(2), process.env);
/** The big database's years, and its label ("5y"). */
export const BIG = OPTIONS.years;
export const BIG_LABEL = `${BIG}y`;
