#!/usr/bin/env bash
# Installs what is missing, builds the page and the program and starts it.
# Without a display (no DISPLAY or WAYLAND_DISPLAY) it serves the browser demo
# with its demo data on 127.0.0.1 instead; QUENBY_DEMO_PORT picks the port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
source scripts/node-env.sh
# The window embeds frontend/dist only when it exists at configure time.
log=$(mktemp)
if ! (cd frontend && npm run build) >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec node scripts/serve-demo.mjs
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBY_BUILD_SHELL=ON -DQUENBY_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/quenby ]; then
  exec build/quenby "$@"
fi
echo "The window is not built in this version; the backend runs headless as build/quenby-host." >&2
exec build/quenby-host "$@"
