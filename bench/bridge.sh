#!/usr/bin/env bash
# The SQL bridge alone through quenby-host, on the one-year shops of the
# lists benchmark: run.sh builds the tools and generates each size once
# (--data-only), then bench/bridge.ts times the reads.
#   bash bench/bridge.sh [--products 200,3000,10000] [--reps 5] [--baseline OTHER/quenby-host]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
source "$ROOT/scripts/node-env.sh"
products=200,3000,10000
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[$i]}" = --products ]; then products="${args[$((i + 1))]:-}"; fi
done
for n in ${products//,/ }; do bash bench/run.sh --products "$n" --data-only >/dev/null; done
"$ROOT/frontend/node_modules/.bin/rolldown" bench/bridge.ts -o build-bench/js/bridge.mjs -p node -f esm >/dev/null
TZ=Asia/Phnom_Penh QUENBY_ROOT="$ROOT" exec node build-bench/js/bridge.mjs "$@"
