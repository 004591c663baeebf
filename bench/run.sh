#!/usr/bin/env bash
# Builds the benchmark tools into build-bench/, bundles the TypeScript
# runner, generates the databases once (cached in build-bench/data/) and runs
# the benchmarks. Arguments pick benchmarks by number (e.g. `1 3`); none runs
# all. BENCH_REGENERATE=1 rebuilds the cached databases. --products N sets the
# catalogue; --data-only generates the one-year database alone and prints its home.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
# The pinned Node that scripts/setup.sh installed, which also built frontend/node_modules.
source "$ROOT/scripts/node-env.sh"
cmake -S "$ROOT" -B "$ROOT/build-bench" -DQUENBY_BUILD_BENCH=ON -DQUENBY_BUILD_SHELL=OFF -DQUENBY_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build-bench" -j4 --target quenby-host quenby-bench >/dev/null
# The start's independent reference: another build of SQLCipher (4.18, with
# its own crypto provider), from the npm package that ships it prebuilt.
# Installed once beside the build from bench/reference's lock file, so npm
# checks every file against its pinned integrity before anything of it runs;
# the start is measured without it when it cannot be had.
if [ ! -d build-bench/ref/node_modules/@signalapp/sqlcipher ] ||
  ! cmp -s bench/reference/package-lock.json build-bench/ref/package-lock.json; then
  rm -rf build-bench/ref && mkdir -p build-bench/ref
  cp bench/reference/package.json bench/reference/package-lock.json build-bench/ref/
  (cd build-bench/ref && npm ci --ignore-scripts --no-audit --no-fund >/dev/null) ||
    echo "bench: the reference SQLCipher could not be installed; the start is measured without it" >&2
fi
for entry in main reference; do
  "$ROOT/frontend/node_modules/.bin/rolldown" "bench/$entry.ts" -o "build-bench/js/$entry.mjs" -p node -f esm >/dev/null
done
# The shop's clock: local days are Phnom Penh days, as in the tests.
TZ=Asia/Phnom_Penh QUENBY_ROOT="$ROOT" exec node build-bench/js/main.mjs "$@"
