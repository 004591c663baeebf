#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# every one of them side by side.
#   scripts/fuzz.sh short   each target for FUZZ_SECONDS (default 15) seconds: CI
#   scripts/fuzz.sh long    each target for FUZZ_RUNS (default 10000000) executions
# A crash, leak, timeout or undefined behaviour fails the run; the input that
# caused it is kept in build-fuzz/crashes/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-short}
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds"

case "$mode" in
  short) limit=(-max_total_time="${FUZZ_SECONDS:-15}") ;;
  long) limit=(-runs="${FUZZ_RUNS:-10000000}") ;;
  *) echo "usage: $0 short|long" >&2; exit 2 ;;
esac

# Leaks are looked for after each input (libFuzzer's own check), not at exit:
# at exit OpenSSL has dropped its thread keys while the workers still run,
# and their per-thread error and random state reads as leaked.
export ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=()
for t in "$build"/fuzz_*; do
  name=$(basename "$t")
  [ -x "$t" ] && [ "$name" != fuzz_seeds ] && targets+=("$name")
done

# Readers of JSON get inputs long enough to nest past the depth cap (512
# levels): libFuzzer would otherwise stay near its 4096-byte default.
max_len() {
  case "$1" in
    fuzz_commands | fuzz_updater) echo 16384 ;;
    *) echo 0 ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  "$build/$t" "${limit[@]}" -max_len="$(max_len "$t")" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t/" "$build/corpus/$t" "$build/seeds/$t" \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
  printf '%-24s %12s executions  %s\n' "$t" "${runs:-?}" "$status"
  if [ "$status" = FAILED ]; then grep -E 'ERROR|SUMMARY|runtime error' "$build/$t.log" | head -5 || true; fi
done
exit $failed
