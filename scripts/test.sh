#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
source scripts/node-env.sh
echo "test: the page's tools run on Node $(node --version) with npm $(npm --version), from $(command -v node)"
jobs=$(nproc)
# The window embeds frontend/dist only when it exists at configure time.
(cd frontend && npm run build)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBY_BUILD_SHELL=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
# The fuzz targets, briefly (scripts/fuzz.sh long for the long run).
if [ "${QUENBY_WITH_FUZZ:-1}" = 1 ]; then
  FUZZ_SECONDS="${FUZZ_SECONDS:-15}" bash scripts/fuzz.sh short
fi
export QUENBY_HOST="$root/build/quenby-host"
(cd frontend && npx tsc --noEmit -p . && npx vitest run)
