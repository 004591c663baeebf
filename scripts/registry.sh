# shellcheck shell=bash
# Sourced by the setup scripts: fetches a pinned package's tarball from the npm registry with curl alone (no
# npm needed yet) and checks it against its pinned integrity before anything of it is used.
# QUENBY_REGISTRY names another registry laid out like npm's (a mirror, or a file:// folder in the tests).
registry=${QUENBY_REGISTRY:-https://registry.npmjs.org}

# registry_fetch <package> <version> <integrity> <file>. When it cannot, it says why in one line, leaves no
# file and returns 1.
registry_fetch() {
  local name=$1 version=$2 integrity=$3 out=$4
  local url="$registry/$name/-/${name##*/}-$version.tgz" err rc=0 got
  err=$(curl -fsS --connect-timeout 30 --retry 2 -o "$out" "$url" 2>&1) || rc=$?
  if [ "$rc" -ne 0 ]; then
    rm -f "$out"
    # curl's own error is its line "curl: (N) ...", after any retry notes and before any advice.
    local own
    own=$(grep -m1 '^curl: (' <<<"$err") && err=$own || err=${err##*$'\n'}
    case $rc in
      5 | 6 | 7 | 28 | 35 | 52 | 55 | 56)
        echo "setup: no connection to the npm registry ($registry), so $name $version cannot be fetched: $err" >&2 ;;
      60 | 77 | 83 | 90 | 91)
        echo "setup: the npm registry's certificate ($registry) is not trusted on this machine, so $name $version cannot be fetched: $err" >&2 ;;
      *) echo "setup: $name $version cannot be fetched from $url: $err" >&2 ;;
    esac
    return 1
  fi
  got="sha512-$(openssl dgst -sha512 -binary "$out" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    rm -f "$out"
    echo "setup: $name $version from $registry does not match its pinned integrity (it has $got); nothing of it is used" >&2
    return 1
  fi
}
