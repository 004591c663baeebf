#!/usr/bin/env bash
# The first seal of a 200,000-row audit log (BENCH_SEAL_ROWS to change it).
# Builds quenby-host into build-bench/ like run.sh, then runs bench/seal.ts.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
cmake -S "$ROOT" -B "$ROOT/build-bench" -DQUENBY_BUILD_BENCH=ON -DQUENBY_BUILD_SHELL=OFF -DQUENBY_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build-bench" -j8 --target quenby-host >/dev/null
"$ROOT/frontend/node_modules/.bin/rolldown" bench/seal.ts -o build-bench/js/seal.mjs -p node -f esm >/dev/null
# The bundled in-memory engine looks for its wasm beside the bundle.
cp "$ROOT/frontend/node_modules/@sqlite.org/sqlite-wasm/dist/sqlite3.wasm" build-bench/js/
TZ=Asia/Phnom_Penh QUENBY_ROOT="$ROOT" exec node build-bench/js/seal.mjs "$@"
