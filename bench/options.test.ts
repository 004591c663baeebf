// The bench's choices and the files each size of the big database keeps (no
// database is generated and nothing is timed). Run by ctest with the pinned
// Node, which reads the TypeScript as it is: `node --test bench/options.test.ts`.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join, relative } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { benchOptions, reportDayOf } from "./options.ts";
import { BUILD, DATA, homeOf, plainCopyOf, resultsOf } from "./paths.ts";

/** The files a run on a big database of <years> reads and writes, besides the one-year ones. */
const filesOf = (years: number, products?: number) => [homeOf(years, products), plainCopyOf(years, products), resultsOf(years, products)];

describe("the big database's years", () => {
  const cases: [argv: string[], env: Record<string, string>, years: number][] = [
    [[], {}, 5],
    [["--years", "10"], {}, 10],
    [["--years=2"], {}, 2],
    [["3", "--years", "10", "1"], {}, 10],
    [[], { BENCH_YEARS: "10" }, 10],
    [["--years", "7"], { BENCH_YEARS: "10" }, 7],
  ];
  for (const [argv, env, years] of cases) {
    test(`${JSON.stringify(argv)} ${JSON.stringify(env)}: ${years} years, cached and written apart`, () => {
      assert.equal(benchOptions(argv, env).years, years);
      assert.deepEqual(
        filesOf(years),
        [join(DATA, `${years}y`), join(DATA, `${years}y-plain.db`), join(BUILD, `bench-results-${years}y.md`)],
      );
    });
  }

  test("benchmark numbers pick the benchmarks, the options are not among them", () => {
    assert.deepEqual(benchOptions(["3", "--years", "10", "--first-of-month", "1"], {}).only, ["3", "1"]);
  });

  test("no two sizes share a file, and none lies in another's folder", () => {
    const sizes = [1, 2, 5, 10, 20, 50].flatMap((years) => [200, 3000, 10000, 30000].map((products) => ({ years, products })));
    for (const a of sizes) {
      for (const b of sizes) {
        if (a.years === b.years && a.products === b.products) continue;
        const [mine, theirs] = [filesOf(a.years, a.products), filesOf(b.years, b.products)];
        for (const file of theirs) {
          const name = `${b.years} years of ${b.products} products`;
          assert.ok(relative(mine[0], file).startsWith(".."), `${name}' ${file} is in ${a.years} years of ${a.products}' ${mine[0]}`);
          assert.ok(!mine.includes(file), `${a.years} years of ${a.products} products and ${name} share ${file}`);
        }
      }
    }
  });
});

describe("the catalogue's products", () => {
  const cases: [argv: string[], env: Record<string, string>, products: number, home: string][] = [
    [[], {}, 3000, "1y"],
    [["--products", "200"], {}, 200, "1y-200p"],
    [["--products=10000"], {}, 10000, "1y-10000p"],
    [["--products", "3000"], {}, 3000, "1y"],
    [[], { BENCH_PRODUCTS: "200" }, 200, "1y-200p"],
    [["--products", "10000"], { BENCH_PRODUCTS: "200" }, 10000, "1y-10000p"],
    [["--products", "1"], {}, 1, "1y-1p"],
    [["--products", "100000"], {}, 100000, "1y-100000p"],
    [["--years", "10", "--products", "200", "--data-only", "2"], {}, 200, "1y-200p"],
  ];
  for (const [argv, env, products, home] of cases) {
    test(`${JSON.stringify(argv)} ${JSON.stringify(env)}: ${products} products, cached in ${home}`, () => {
      const options = benchOptions(argv, env);
      assert.equal(options.products, products);
      assert.equal(homeOf(1, options.products), join(DATA, home));
    });
  }

  test("--data-only is a choice of its own, not a benchmark", () => {
    assert.deepEqual([benchOptions(["--data-only"], {}).dataOnly, benchOptions([], {}).dataOnly], [true, false]);
    assert.deepEqual(benchOptions(["--products", "200", "--data-only", "2"], {}).only, ["2"]);
  });

  test("--data-only makes the one-year shop unless the years are named", () => {
    const cases: [argv: string[], env: Record<string, string>, years: number][] = [
      [["--data-only"], {}, 1],
      [["--data-only", "--years", "10"], {}, 10],
      [["--years=5", "--data-only"], {}, 5],
      [["--data-only"], { BENCH_YEARS: "5" }, 5],
    ];
    for (const [argv, env, years] of cases) assert.equal(benchOptions(argv, env).dataYears, years, JSON.stringify([argv, env]));
  });
});

describe("a choice the bench does not know stops it with one clear line", () => {
  const cases: [argv: string[], env: Record<string, string>, message: string][] = [
    [["--years"], {}, "bench: --years needs a number of years"],
    [["--years", "ten"], {}, 'bench: --years must be a whole number of years from 2 up (the small database is one year), not "ten"'],
    [["--years", "1"], {}, 'not "1"'],
    [["--years", "0"], {}, 'not "0"'],
    [["--years", "-10"], {}, 'not "-10"'],
    [["--years", "2.5"], {}, 'not "2.5"'],
    [["--years", "1e1"], {}, 'not "1e1"'],
    [["--years", "--first-of-month"], {}, 'not "--first-of-month"'],
    [["--years="], {}, 'bench: --years must be a whole number of years from 2 up (the small database is one year), not ""'],
    [[], { BENCH_YEARS: "" }, 'bench: BENCH_YEARS must be a whole number of years from 2 up (the small database is one year), not ""'],
    [[], { BENCH_YEARS: "ten" }, 'BENCH_YEARS must be a whole number of years from 2 up (the small database is one year), not "ten"'],
    [["--years", "10"], { BENCH_YEARS: "x" }, 'BENCH_YEARS must be a whole number of years from 2 up (the small database is one year), not "x"'],
    [["--products"], {}, "bench: --products needs a number of products"],
    [["--products", "many"], {}, 'bench: --products must be a whole number of products from 1 to 100000, not "many"'],
    [["--products", "0"], {}, 'not "0"'],
    [["--products", "-200"], {}, 'not "-200"'],
    [["--products", "200.5"], {}, 'not "200.5"'],
    [["--products", "1e4"], {}, 'not "1e4"'],
    [["--products", "100001"], {}, 'not "100001"'],
    [["--products", "3,000"], {}, 'not "3,000"'],
    [["--products", "--data-only"], {}, 'not "--data-only"'],
    [["--products="], {}, 'bench: --products must be a whole number of products from 1 to 100000, not ""'],
    [[], { BENCH_PRODUCTS: "" }, 'bench: BENCH_PRODUCTS must be a whole number of products from 1 to 100000, not ""'],
    [["--products", "200"], { BENCH_PRODUCTS: "lots" }, 'BENCH_PRODUCTS must be a whole number of products from 1 to 100000, not "lots"'],
    [["--product", "200"], {}, 'bench: "--product" is not a benchmark\'s number or an option'],
    [[], { BENCH_FIRST_OF_MONTH: "yes" }, 'bench: BENCH_FIRST_OF_MONTH must be 1 or 0, not "yes"'],
    [["--year", "10"], {}, 'bench: "--year" is not a benchmark\'s number or an option'],
    [["7"], {}, 'bench: "7" is not a benchmark\'s number or an option'],
    [["--first-of-month=1"], {}, 'bench: "--first-of-month=1" is not a benchmark\'s number or an option'],
  ];
  for (const [argv, env, message] of cases) {
    test(`${JSON.stringify(argv)} ${JSON.stringify(env)}`, () => {
      assert.throws(() => benchOptions(argv, env), (e: Error) => e.message.includes(message) && !e.message.includes("\n"));
    });
  }

  test("the run stops before anything, with that line alone", () => {
    const options = fileURLToPath(new URL("./options.ts", import.meta.url));
    const run = spawnSync(process.execPath, [options, "--years", "ten"], { encoding: "utf8", env: { PATH: process.env.PATH } });
    assert.equal(run.status, 2);
    assert.equal(run.stderr, 'bench: --years must be a whole number of years from 2 up (the small database is one year), not "ten"\n');
  });
});

describe("--first-of-month opens the Reports tab as on the 1st", () => {
  const cases: [argv: string[], env: Record<string, string>, today: string, day: string][] = [
    [[], {}, "2026-03-17", "2026-03-17"],
    [["--first-of-month"], {}, "2026-03-17", "2026-03-01"],
    [["--first-of-month"], {}, "2026-12-31", "2026-12-01"],
    [[], { BENCH_FIRST_OF_MONTH: "1" }, "2026-03-17", "2026-03-01"],
    [[], { BENCH_FIRST_OF_MONTH: "0" }, "2026-03-17", "2026-03-17"],
    [["--years", "10", "--first-of-month"], {}, "2026-03-17", "2026-03-01"],
  ];
  for (const [argv, env, today, day] of cases) {
    test(`${JSON.stringify(argv)} ${JSON.stringify(env)} on ${today}: ${day}`, () => {
      assert.equal(reportDayOf(today, benchOptions(argv, env)), day);
    });
  }
});
