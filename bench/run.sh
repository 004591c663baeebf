#!/usr/bin/env bash
# Builds the benchmark tools into build-bench/, bundles the TypeScript
# runner, generates the databases once (cached in build-bench/data/) and runs
# the benchmarks. Arguments pick benchmarks by number (e.g. `1 3`); none runs
# all. BENCH_REGENERATE=1 rebuilds the cached databases.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
cmake -S "$ROOT" -B "$ROOT/build-bench" -DQUENBY_BUILD_BENCH=ON -DQUENBY_BUILD_SHELL=OFF -DQUENBY_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build-bench" -j4 --target quenby-host quenby-bench >/dev/null
"$ROOT/frontend/node_modules/.bin/rolldown" bench/main.ts -o build-bench/js/bench.mjs -p node -f esm >/dev/null
# The shop's clock: local days are Phnom Penh days, as in the tests.
TZ=Asia/Phnom_Penh QUENBY_ROOT="$ROOT" exec node build-bench/js/bench.mjs "$@"
