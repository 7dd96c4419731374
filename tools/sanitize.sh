#!/usr/bin/env bash
# Runs the end-to-end binding, sandbox, hostile-content, lifetime, handle, hostile-shader, ending,
# script-reachable fatal-error, GUI, interface-sound and scripting-guide tests of the normal build
# against a player built with AddressSanitizer and UndefinedBehaviorSanitizer (which is then also the
# shader check's helper). The player comes from the fuzzing build folder, whose engine tools/fuzz.sh
# has compiled already: only the player is linked here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
tests=$root/build/tests
. "$root/tools/fuzz-configure.sh"
fuzz_configure "$dir"
cmake --build "$dir" -j"$(nproc)" --target morvantis AllocationProbe
# Suites whose cases run scripts in the player; the memory-limited package case can't run under
# AddressSanitizer, which reserves far more address space than that limit.
filter='HostileBinding.*:HostileHost.*:HostileContent.*:HostileShader.*:Sandbox.*:Debugger.*:PlayerStart.*:PlayerEnd.*:ConsoleGame*'
filter=$filter':HookLifetimes.*:OwnerReferences.*:ScriptReferences.*:EntityLifetime.*'
filter=$filter':ScriptReachableFatals.*:*ScriptErrorsInEngineCalls.*:*ScriptErrorSeams.*:*HeldThroughScriptCode.*'
# Handles whose objects a finalizer or the script's own rewrites of the handle cache take away.
filter=$filter':*HandleLifetime.*'
# The GUI's widgets in the player, their coordinates at the ints' ends among them.
filter=$filter':GUIPlayer.*'
# Sounds still playing when a game ends, and every example of the guide.
filter=$filter':GUISounds.*:ScriptingGuide.EveryExampleRuns'
filter=$filter':-HostileHost.InflatingPackageEntryFailsItsLoad'
# Some suites open a window and play sounds.
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
export MORVANTIS_TEST_PLAYER=$dir/morvantis
export ASAN_OPTIONS=detect_leaks=1:$ASAN_OPTIONS
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Calls failed at each allocation, and at each look-up with a Lua error, in that build's own
# fault-injecting player; and the same calls, the getters and the hooks with script code run by
# Lua's collector at each of their points (tests/binding/ReentryProbeTest.cpp), in the sanitized
# player itself, with every bound call and property read from the generated binding
# (tests/binding/GeneratedReentryProbeTest.cpp): here every row of the three at every cycle, where
# the normal suite samples them (tests/support/WholeTables.h). Left to the normal build:
# World:Create and World:BuildNavMesh's allocation failures, whose thousands of points outlast a
# row's time under the sanitizers.
tables='*AllocationFailure.*:*ReentryProbe.*:-*AllocationFailure.*/WorldCreate:*AllocationFailure.*/WorldBuildNavMesh'
# Each program's cases, and the tables', are dealt out to one shard a core (GTEST_TOTAL_SHARDS);
# the shards run side by side, each its part of every program in turn, so the cores stay busy to
# the end whatever the programs' lengths.
shards=$(nproc)
run_shard() {
  local shard=$1 failed result=0 program name log
  for program in "$tests"/morvantis_binding_tests "$tests"/morvantis_app_tests "$tests"/morvantis_graphics_tests \
    "$tests"/morvantis_gui_tests tables; do
    failed=0
    if [ "$program" = tables ]; then
      name=tables
      log=$dir/allocation-failure.$shard.sanitized.log
      MORVANTIS_WHOLE_TABLES=1 GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$tests/morvantis_binding_tests" \
        --gtest_filter="$tables" --gtest_brief=1 >"$log" 2>&1 || failed=1
    else
      [ -x "$program" ] || continue
      name=$(basename "$program")
      log=$dir/$name.$shard.sanitized.log
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$program" --gtest_filter="$filter" --gtest_brief=1 \
        >"$log" 2>&1 || failed=1
    fi
    if [ $failed -eq 1 ]; then
      echo "FAILED: $name, shard $shard, against the sanitized player"
      grep -E "FAILED|ERROR|runtime error" "$log" | head -n 40
      result=1
    fi
  done
  return $result
}
echo "sanitized player: the suites and the allocation-failure and re-entry tables in $shards shards"
status=0
pids=()
for (( shard = 0; shard < shards; ++shard )); do
  run_shard "$shard" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
echo "sanitized player: $([ $status -eq 0 ] && echo passed || echo failed)"
exit $status
