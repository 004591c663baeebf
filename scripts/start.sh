#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBY_BUILD_SHELL=ON -DQUENBY_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/quenby ]; then
  exec build/quenby "$@"
fi
echo "The window is not built in this version; the backend runs headless as build/quenby-host." >&2
exec build/quenby-host "$@"
