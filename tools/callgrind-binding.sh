#!/usr/bin/env bash
# Counts the instructions of one bound call for each row of bench/BindingCalls.cpp under callgrind,
# which gives the same count whatever the machine's load. Each row's bound loop runs once with N
# calls and once with 2N (MORVANTIS_BINDING_LOOP), and a call costs (I(2N) - I(N)) / N: the state's
# setup and the binding's registration cancel out. Rows that make garbage hash addresses (Lua's
# tables keyed by userdata), so their count moves by a few per cent with the heap's layout: each
# pair runs in several layouts (the bench takes some bytes from the heap first) and the table shows
# the mean, and the spread between layouts. With -c, the same counts of another build folder (an
# older commit's) stand beside them with the change, and with -a the functions whose own
# instructions per call changed most.
#
# Usage: tools/callgrind-binding.sh [-b BUILD] [-c BUILD] [-a PERCENT] [-t TOP] [-n CALLS] [-l LAYOUTS]
#                                   [-f REGEX] [-p] [-k DIR] [-j JOBS] [-P RUNS]
#   -b  build folder (default: build/ of this tree); bench_BindingCalls is turned on there
#       (MORVANTIS_BENCH) and built, as tools/bench.sh does
#   -c  a second build folder to compare with, built the same way from its own tree; its
#       bench/BindingCalls.cpp must know the same rows and MORVANTIS_BINDING_LOOP's form
#   -a  with -c: for each row whose count changed by more than PERCENT (0 for every row), the
#       functions whose self cost per call changed most (callgrind_annotate; self and inclusive
#       instructions per call, base and now, means over the layouts; the inclusive counts of
#       functions that call back into Lua count some instructions twice, the self counts add up
#       to the row's)
#   -t  how many functions -a lists per row (default 15)
#   -n  N, the calls of the shorter run (default 20000)
#   -l  heap layouts per count (default 4)
#   -f  only the rows whose names match the extended regular expression
#   -p  also count the plain form of each row (on the -b build)
#   -k  keep the callgrind files in DIR (ROW.FORM.CALLS.TREE.LAYOUT.out, TREE "now" for -b and
#       "base" for -c), for callgrind_annotate; the two files of a pair differ by N calls
#   -j  parallel build jobs (default 4)
#   -P  callgrind runs at a time (default 3)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
base=
calls=20000
layouts=4
filter=.
plain=false
keep=
jobs=4
runs=3
analyse=
top=15
usage="Usage: $0 [-b BUILD] [-c BUILD] [-a PERCENT] [-t TOP] [-n CALLS] [-l LAYOUTS] [-f REGEX] [-p] [-k DIR] [-j JOBS] [-P RUNS]"
while getopts "b:c:a:t:n:l:f:pk:j:P:" option; do
  case $option in
    b) build=$OPTARG ;;
    c) base=$OPTARG ;;
    a) analyse=$OPTARG ;;
    t) top=$OPTARG ;;
    n) calls=$OPTARG ;;
    l) layouts=$OPTARG ;;
    f) filter=$OPTARG ;;
    p) plain=true ;;
    k) keep=$OPTARG ;;
    j) jobs=$OPTARG ;;
    P) runs=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
command -v valgrind >/dev/null || { echo "Error: valgrind is needed (apt-get install valgrind)" >&2; exit 2; }

# Builds bench_BindingCalls in a build folder of its tree (RelWithDebInfo, as tools/build.sh does).
prepare() {
  local folder=$1
  if [ -f "$folder/CMakeCache.txt" ]; then
    cmake -DMORVANTIS_BENCH=ON "$folder" >/dev/null
  else
    "$root/tools/build.sh" "$folder" -DMORVANTIS_BENCH=ON -DMORVANTIS_TESTS=OFF >/dev/null 2>&1 || true
  fi && cmake --build "$folder" -j"$jobs" --target bench_BindingCalls >&2 ||
    { echo "Error: bench_BindingCalls in $folder did not build" >&2; exit 2; }
}

build=$(realpath -m "$build")
prepare "$build"
if [ -n "$base" ]; then
  base=$(realpath -m "$base")
  prepare "$base"
fi
# World:Create starts the graphics driver: the runs need a display, and sound its null output.
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${MORVANTIS_XVFB_PID:-}" ] && kill "$MORVANTIS_XVFB_PID" 2>/dev/null; true' EXIT
[ -n "$keep" ] && mkdir -p "$keep"

rows=$(cd "$build" && bench/bench_BindingCalls --benchmark_list_tests=true | sed 's#/.*##' | grep -E -- "$filter")
[ -n "$rows" ] || { echo "Error: no row matches $filter" >&2; exit 2; }

# One run: the row's loop once with n calls in a layout; its instruction count goes to NAME.total.
count() {
  local folder=$1 row=$2 form=$3 n=$4 tree=$5 layout=$6
  local name=$row.$form.$n.$tree.$layout
  # Without address randomisation, and without llvmpipe's threads (which draw nothing here), the
  # heap is laid out the same way from run to run; the padding moves it.
  if ! (cd "$folder" && MORVANTIS_BINDING_LOOP="$row $n $form $((layout * 592))" LP_NUM_THREADS=0 \
        setarch "$(uname -m)" -R valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" \
        bench/bench_BindingCalls >/dev/null 2>"$work/$name.log"); then
    echo "Error: $row ($form, $n calls, layout $layout) failed in $folder:" >&2
    tail -5 "$work/$name.log" >&2
    return 1
  fi
  [ -n "$keep" ] && cp "$work/$name.out" "$keep/"
  awk '/^(summary|totals):/ { print $2; exit }' "$work/$name.out" >"$work/$name.total"
}

# Every run, a few at a time.
pids=()
failed=0
start() {
  if [ ${#pids[@]} -ge "$runs" ]; then
    wait -n "${pids[@]}" || failed=1
    local alive=() pid
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
    pids=("${alive[@]}")
  fi
  count "$@" &
  pids+=($!)
}
for row in $rows; do
  for layout in $(seq 0 $((layouts - 1))); do
    for n in "$calls" $((2 * calls)); do
      start "$build" "$row" bound "$n" now "$layout"
      [ -n "$base" ] && start "$base" "$row" bound "$n" base "$layout"
      $plain && start "$build" "$row" plain "$n" now "$layout"
    done
  done
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed = 0 ] || exit 1

# "MEAN SPREAD": instructions per call, the mean over the layouts and the largest minus the smallest.
percall() {
  local row=$1 form=$2 tree=$3 layout
  for layout in $(seq 0 $((layouts - 1))); do
    echo "$(cat "$work/$row.$form.$calls.$tree.$layout.total") $(cat "$work/$row.$form.$((2 * calls)).$tree.$layout.total")"
  done | awk -v n="$calls" '
    { c = ($2 - $1) / n; sum += c; if (NR == 1 || c < low) low = c; if (NR == 1 || c > high) high = c }
    END { printf "%.1f %.1f", sum / NR, high - low }'
}

# The functions of a callgrind file, "COUNT<tab>NAME" (self counts, or inclusive with --inclusive=yes):
# the name without its file and object, as callgrind_annotate merges them.
functions() {
  callgrind_annotate --threshold=100 --auto=no "$@" 2>/dev/null | awk '
    /file:function/ { table = 1; getline; next }
    table && /^[[:space:]]*$/ { exit }
    table && match($0, /^[[:space:]]*[0-9,]+/) {
      count = substr($0, 1, RLENGTH); gsub(/[ ,]/, "", count)
      name = substr($0, RLENGTH + 1)
      sub(/^[[:space:]]*(\([^)]*\))?[[:space:]]*/, "", name)
      sub(/^[^:]*:/, "", name)
      sub(/ \[[^]]*\]$/, "", name)
      print count "\t" name
    }'
}

# For -a: the row's functions, self and inclusive instructions per call in each tree (means over the
# layouts), the largest changes of self cost first.
differences() {
  local row=$1 kind tree n layout
  for kind in self inclusive; do
    for tree in base now; do
      for n in "$calls" $((2 * calls)); do
        for layout in $(seq 0 $((layouts - 1))); do
          if [ $kind = self ]; then functions "$work/$row.bound.$n.$tree.$layout.out"
          else functions --inclusive=yes "$work/$row.bound.$n.$tree.$layout.out"; fi >"$work/$kind.$tree.$n.$layout.functions"
        done
      done
    done
  done
  awk -F'\t' -v n="$calls" -v twice=$((2 * calls)) -v layouts="$layouts" '
    FNR == 1 { parts = split(FILENAME, part, "/"); split(part[parts], key, ".") }
    { sign = key[3] == twice ? 1 : -1; cost[key[1], key[2], $2] += sign * $1 / n / layouts; names[$2] = 1 }
    END {
      for (f in names) {
        d = cost["self", "now", f] - cost["self", "base", f]
        if (d < 0.5 && d > -0.5) continue
        printf "%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%+.1f\t%s\n", d < 0 ? -d : d, cost["self", "base", f],
          cost["inclusive", "base", f], cost["self", "now", f], cost["inclusive", "now", f], d, substr(f, 1, 150)
      }
    }' "$work"/*.functions | sort -t$'\t' -k1,1gr | head -n "$top" |
    awk -F'\t' -v row="$row" '
      NR == 1 { printf "%s: instructions per call by function, self (inclusive)\n", row
                printf "  %22s %22s %9s  %s\n", "base", "now", "change", "function" }
      { printf "  %9s (%10s) %9s (%10s) %9s  %s\n", $2, $3, $4, $5, $6, $7 }'
  rm -f "$work"/*.functions
}

header=$(printf '%-28s' row)
[ -n "$base" ] && header+=$(printf ' %9s %7s' base spread)
header+=$(printf ' %9s %7s' now spread)
[ -n "$base" ] && header+=$(printf ' %9s' change)
$plain && header+=$(printf ' %9s %7s %7s' plain spread ratio)
echo "$header"
analyses=()
for row in $rows; do
  line=$(printf '%-28s' "$row")
  read -r now nowspread < <(percall "$row" bound now)
  if [ -n "$base" ]; then
    read -r before beforespread < <(percall "$row" bound base)
    line+=$(printf ' %9s %7s %9s %7s' "$before" "$beforespread" "$now" "$nowspread")
    line+=$(awk -v a="$before" -v b="$now" 'BEGIN { printf " %+8.2f%%", (b - a) / a * 100 }')
    if [ -n "$analyse" ] && awk -v a="$before" -v b="$now" -v p="$analyse" \
         'BEGIN { c = (b - a) / a * 100; exit !(c > p || -c > p || p == 0) }'; then
      analyses+=("$row")
    fi
  else
    line+=$(printf ' %9s %7s' "$now" "$nowspread")
  fi
  if $plain; then
    read -r simple simplespread < <(percall "$row" plain now)
    line+=$(printf ' %9s %7s' "$simple" "$simplespread")
    line+=$(awk -v a="$simple" -v b="$now" 'BEGIN { printf " %7.2f", b / a }')
  fi
  echo "$line"
done
echo "instructions per call: (I(2N) - I(N)) / N with N = $calls under callgrind, the mean of $layouts heap layouts;"
echo "spread: the largest minus the smallest of the layouts"
for row in "${analyses[@]}"; do
  echo
  differences "$row"
done
