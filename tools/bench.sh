#!/usr/bin/env bash
# Runs every benchmark program in bench/ and prints one line per benchmark that reports a "ratio"
# counter: its name, the ratio, its target and whether the ratio holds it. Exits non-zero when a
# ratio is more than 10 % over its target, or a program fails. Not part of CI: timings on a shared
# machine are noisy, so say the load average with the table (it is printed with it).
#
# Targets live in the benchmarks' own sources, on comment lines that begin "// Target:" or
# "// Targets:": "ratio ≤ 1.3" holds for every ratio in the file, "MethodLength ≤ 3" for the
# benchmark of that name, "LitSceneAgainstMinimalGL/1 ≤ 1.5" for one of its arguments ("<=" does
# as well as "≤").
#
# Usage: tools/bench.sh [-b BUILD] [-r REPETITIONS] [-f REGEX]
#   -b  build folder (default: build/ of this tree); the benchmarks are its bench/bench_*, which the
#       suite's build leaves out: this turns them on there (MORVANTIS_BENCH) and builds them
#   -r  repetitions of each benchmark; the table shows the median ratio (default 1)
#   -f  only the programs whose names (without "bench_") match the extended regular expression
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
repetitions=1
filter=.
while getopts "b:r:f:" option; do
  case $option in
    b) build=$OPTARG ;;
    r) repetitions=$OPTARG ;;
    f) filter=$OPTARG ;;
    *) echo "Usage: $0 [-b BUILD] [-r REPETITIONS] [-f REGEX]" >&2; exit 2 ;;
  esac
done
# The programs run from inside the build folder: its path must not be relative.
build=$(realpath -m "$build")
command -v jq >/dev/null || { echo "Error: jq is needed (tools/install-deps.sh installs it)" >&2; exit 2; }
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -DMORVANTIS_BENCH=ON "$build" >/dev/null && cmake --build "$build" -j"$(nproc)" >&2
else
  "$root/tools/build.sh" "$build" -DMORVANTIS_BENCH=ON >&2
fi || { echo "Error: the benchmarks in $build did not build" >&2; exit 2; }

# The drawing benchmarks need a display, the sound ones OpenAL's null output on a server.
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"

# Prints "NAME TARGET" for each target line of a benchmark source; NAME "*" stands for every ratio.
# A source without such lines may still say its target in its opening comment ("the target is
# 1.3", "target: at most 2"): that one holds for every ratio in the file.
targets() {
  if grep -qE '^[[:space:]]*// Targets?:' "$1"; then
    grep -E '^[[:space:]]*// Targets?:' "$1" | sed -E 's#^[[:space:]]*// Targets?:##' | tr ',;' '\n\n' |
      sed -nE 's#^[[:space:]]*([A-Za-z_][A-Za-z0-9_/]*)?[[:space:]]*(≤|<=)[[:space:]]*([0-9]+(\.[0-9]+)?).*#\1 \3#p' |
      awk '{ if (NF == 1 || $1 == "ratio") print "*", $NF; else print $1, $2 }'
  else
    awk '/^[[:space:]]*\/\// { print; next } { exit }' "$1" | tr '\n' ' ' |
      sed -nE 's#.*[Tt]arget[^0-9.]{0,20}([0-9]+(\.[0-9]+)?).*#* \1#p'
  fi
}

status=0
table=$(mktemp)
results=$(mktemp)
trap 'rm -f "$table" "$results"; [ -n "${MORVANTIS_XVFB_PID:-}" ] && kill "$MORVANTIS_XVFB_PID" 2>/dev/null; true' EXIT
printf '%-48s %8s %8s  %s\n' name ratio target holds >"$table"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  short=${program##*/bench_}
  [[ $short =~ $filter ]] || continue
  source=$root/bench/$short.cpp
  echo "Running bench_$short ..." >&2
  # The results go to a file of their own: some programs print the engine's messages as they run.
  arguments=(--benchmark_out="$results" --benchmark_out_format=json)
  if [ "$repetitions" -gt 1 ]; then
    arguments+=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
  fi
  rm -f "$results"
  if ! (cd "$build" && "$program" "${arguments[@]}" >/dev/null 2>&1) || ! json=$(jq -c . "$results" 2>/dev/null); then
    printf '%-48s %8s %8s  %s\n' "$short" - - "FAILED (the program did not finish)" >>"$table"
    status=1
    continue
  fi
  declare -A target=()
  if [ -f "$source" ]; then
    while read -r name value; do target[$name]=$value; done < <(targets "$source")
  fi
  # One run's row, or the median aggregate of the repetitions; the name without Google
  # Benchmark's suffixes (min_time, iterations, manual_time, real_time).
  rows=$(jq -r --argjson repeated "$([ "$repetitions" -gt 1 ] && echo true || echo false)" '
    .benchmarks[]
    | select(if $repeated then .aggregate_name == "median" else .run_type == "iteration" end)
    | [(.run_name // .name | split("/") | map(select(test("^(min_time|iterations|repeats|manual_time|real_time)") | not)) | join("/")),
       (.ratio // "-"), (.error_message // "-"), "\(.real_time * 1000 | round / 1000) \(.time_unit)"] | @tsv' <<<"$json")
  while IFS=$'\t' read -r name ratio error time; do
    [ -n "$name" ] || continue
    base=${name%%/*}
    goal=${target[$name]:-${target[$base]:-${target['*']:-}}}
    [ "$error" = - ] && error=
    if [ "$ratio" = - ]; then
      # A benchmark without a baseline in its run: its time, for the record.
      [ -n "$error" ] && { holds="FAILED ($error)"; status=1; } || holds="- ($time, no ratio)"
      printf '%-48s %8s %8s  %s\n' "$short/$name" - - "$holds" >>"$table"
      continue
    fi
    shown=$(printf '%.3f' "$ratio")
    if [ -n "$error" ]; then
      holds="FAILED ($error)"
      status=1
    elif [ -z "$goal" ]; then
      holds="- (no target)"
      goal=-
    elif awk -v r="$ratio" -v t="$goal" 'BEGIN { exit !(r <= t) }'; then
      holds=yes
    elif awk -v r="$ratio" -v t="$goal" 'BEGIN { exit !(r <= t * 1.1) }'; then
      holds="no (within 10 %)"
    else
      holds=NO
      status=1
    fi
    printf '%-48s %8s %8s  %s\n' "$short/$name" "$shown" "$goal" "$holds" >>"$table"
  done <<<"$rows"
  unset target
done
cat "$table"
echo "load average: $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after; $(nproc) cores; repetitions: $repetitions"
exit $status
