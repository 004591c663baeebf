# shellcheck shell=bash
# Sourced by the commands: puts the pinned Node and npm (scripts/node.sh) first on the PATH of the caller and
# of everything it runs.
quenby_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/third_party/node/bin"
if [ ! -x "$quenby_node_bin/node" ] || [ ! -x "$quenby_node_bin/npm" ]; then
  echo "The pinned Node is not in third_party/node yet: run bash scripts/setup.sh first." >&2
  return 1
fi
export PATH="$quenby_node_bin:$PATH"
unset quenby_node_bin
