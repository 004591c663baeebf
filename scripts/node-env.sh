# shellcheck shell=bash
# Sourced by the commands: puts the pinned Node and npm (scripts/node.sh) first on the PATH of the caller and
# of everything it runs, with npm's update notice off.
quenby_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/third_party/node/bin"
if [ ! -x "$quenby_node_bin/node" ] || [ ! -x "$quenby_node_bin/npm" ]; then
  echo "The pinned Node is not in third_party/node yet: run bash scripts/setup.sh first." >&2
  return 1
fi
export PATH="$quenby_node_bin:$PATH"
# The pin is deliberate: npm's notice of a newer major release would only advise leaving it.
export npm_config_update_notifier=false
unset quenby_node_bin
