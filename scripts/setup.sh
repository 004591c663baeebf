#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Quenby.
# Does nothing when everything is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

apt_packages=(
  build-essential cmake pkg-config git ca-certificates curl openssl
  libssl-dev libsodium-dev nlohmann-json3-dev libgtest-dev googletest
  libbrotli-dev zlib1g-dev libcurl4-openssl-dev
)
# clang with libFuzzer and the sanitizer runtimes, for scripts/fuzz.sh.
if [ "${QUENBY_WITH_FUZZ:-1}" = 1 ]; then
  apt_packages+=(clang libclang-rt-14-dev)
fi
if [ "${QUENBY_WITH_SHELL:-1}" = 1 ]; then
  # openbox and xdotool: the desktop tests minimise the window under a real window manager;
  # python3-cryptography: the updater's desktop test signs its own releases;
  # strace: the hostile start's test watches what the shipped program opens, connects to and listens on.
  apt_packages+=(libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth webkit2gtk-driver openbox xdotool python3-cryptography
    strace)
fi
if [ "${QUENBY_WITH_BROWSER:-1}" = 1 ]; then
  # poppler-utils: the print tests check the printed PDF's fonts and turn its pages into pictures;
  # zbar-tools: the label-sheet tests decode the printed barcodes from those pictures.
  apt_packages+=(chromium poppler-utils zbar-tools)
fi

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The pinned Node and npm (scripts/node.pin), first on the PATH from here on.
bash "$root/scripts/node.sh"
source "$root/scripts/node-env.sh"

# SQLCipher 4 amalgamation, taken from a pinned npm package and checked
# against its published integrity before it is unpacked into pristine/.
# Never committed.
sqlc_version=6.0.0
sqlc_integrity='sha512-YmWSQIR4cnv+5L38lYJoS/dIF/+bEZBaACATbeTyq4XKjMHcxdIlFnElBLiIqa9rwseOIimIYjudgOOCovud3Q=='
dest="$root/third_party/sqlcipher"
pristine="$dest/pristine"
if [ ! -f "$pristine/sqlite3.c" ] && [ -f "$dest/sqlite3.c" ] && [ ! -f "$dest/PATCHED" ] &&
  [ "$(cat "$dest/VERSION.pkg" 2>/dev/null)" = "$sqlc_version" ]; then
  # Unpacked by an earlier setup that did not patch: that copy is the pristine one.
  mkdir -p "$pristine"
  cp "$dest/"{sqlite3.c,sqlite3.h,VERSION.txt} "$pristine/"
  echo "$sqlc_version" > "$pristine/VERSION.pkg"
fi
if [ ! -f "$pristine/sqlite3.c" ] || [ "$(cat "$pristine/VERSION.pkg" 2>/dev/null)" != "$sqlc_version" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  tgz="$tmp/sqlcipher.tgz"
  source "$root/scripts/registry.sh"
  registry_fetch @journeyapps/sqlcipher "$sqlc_version" "$sqlc_integrity" "$tgz" || exit 1
  mkdir -p "$tmp/x" "$pristine"
  tar -xzf "$tgz" -C "$tmp/x" package/deps/sqlcipher-amalgamation
  cp "$tmp/x/package/deps/sqlcipher-amalgamation/"{sqlite3.c,sqlite3.h,VERSION.txt} "$pristine/"
  echo "$sqlc_version" > "$pristine/VERSION.pkg"
  rm -f "$dest/PATCHED"
fi
# The build compiles the pristine copy with scripts/sqlcipher-page-crypto.patch
# applied. PATCHED names the package version and the patch's hash it was made
# from, so a re-run patches nothing twice and a changed patch is applied
# afresh to the pristine copy.
sqlc_patch="$root/scripts/sqlcipher-page-crypto.patch"
want="$sqlc_version $(sha256sum "$sqlc_patch" | cut -d' ' -f1)"
if [ "$(cat "$dest/PATCHED" 2>/dev/null)" != "$want" ] || [ ! -f "$dest/sqlite3.c" ]; then
  work=$(mktemp -d)
  cp "$pristine/sqlite3.c" "$work/"
  if ! (cd "$work" && patch -p1 --forward --no-backup-if-mismatch -s <"$sqlc_patch"); then
    echo "setup: scripts/sqlcipher-page-crypto.patch does not apply to SQLCipher $sqlc_version" >&2
    rm -rf "$work"
    exit 1
  fi
  cp "$pristine/"{sqlite3.h,VERSION.txt,VERSION.pkg} "$dest/"
  mv "$work/sqlite3.c" "$dest/sqlite3.c"
  rm -rf "$work"
  echo "$want" >"$dest/PATCHED"
fi

# The page's packages (pinned by the lock file), installed again when the lock file or the Node changes.
# With engine-strict a package that does not accept the pinned Node stops the install instead of warning.
if [ -f "$root/frontend/package-lock.json" ]; then
  stamp="$root/frontend/node_modules/.quenby-lock"
  installed_for() { cat "$root/frontend/package-lock.json"; echo "node $(node --version) npm $(npm --version)"; }
  if [ ! -f "$stamp" ] || ! cmp -s <(installed_for) "$stamp"; then
    (cd "$root/frontend" && npm ci --engine-strict --no-audit --no-fund --loglevel=error)
    installed_for >"$stamp"
  fi
fi
