#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs them side by side, each for a
# bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${MORVANTIS_FUZZ_SECONDS:-30}
[ -f "$root/tests/fuzz/CMakeLists.txt" ] || exit 0
dir=$root/build-fuzz
. "$root/tools/fuzz-configure.sh"
fuzz_configure "$dir"
cmake --build "$dir" -j"$(nproc)" --target morvantis_fuzzers
# The time limits are wall-clock, so a few more targets than cores at once still end in time.
jobs=$(nproc)
[ "$jobs" -lt 8 ] && jobs=8

run_target() {
  local target=$1 name limit corpus seeds
  name=$(basename "$target")
  corpus=$dir/fuzz-corpus/$name
  mkdir -p "$corpus"
  seeds=$root/tests/fuzz/seeds/${name#fuzz_}
  [ -d "$seeds" ] || seeds=
  # The binding's target has the most to cover: twice the time.
  limit=$seconds
  [ "$name" = fuzz_binding ] && limit=$((seconds * 2))
  if (cd "$dir" && "$target" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/$name-" \
        -print_final_stats=0 "$corpus" $seeds >"$dir/$name.log" 2>&1); then
    echo "fuzzed $name for ${limit}s"
  else
    echo "FAILED: $name"; tail -n 40 "$dir/$name.log"; return 1
  fi
}

status=0
pids=()
# The binding's target runs longest: start it first.
targets=("$dir"/fuzz/fuzz_binding)
for target in "$dir"/fuzz/fuzz_*; do
  [ "$target" = "${targets[0]}" ] || targets+=("$target")
done
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_target "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
echo "fuzzing: $([ $status -eq 0 ] && echo passed || echo failed)"
exit $status
