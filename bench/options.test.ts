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
const filesOf = (years: number) => [homeOf(years), plainCopyOf(years), resultsOf(years)];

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
    const sizes = [1, 2, 5, 10, 20, 50];
    for (const a of sizes) {
      for (const b of sizes) {
        if (a === b) continue;
        for (const file of filesOf(b)) {
          assert.ok(relative(homeOf(a), file).startsWith(".."), `${b} years' ${file} is in ${a} years' ${homeOf(a)}`);
          assert.ok(!filesOf(a).includes(file), `${a} and ${b} years share ${file}`);
        }
      }
    }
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
