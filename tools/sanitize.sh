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
status=0
for program in "$tests"/morvantis_binding_tests "$tests"/morvantis_app_tests "$tests"/morvantis_graphics_tests \
  "$tests"/morvantis_gui_tests; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "sanitized player: $name"
  if ! "$program" --gtest_filter="$filter" --gtest_brief=1 >"$dir/$name.sanitized.log" 2>&1; then
    echo "FAILED: $name against the sanitized player"; grep -E "FAILED|ERROR|runtime error" "$dir/$name.sanitized.log" | head -n 40
    status=1
  fi
done
# Calls failed at each allocation, and at each look-up with a Lua error, in that build's own
# fault-injecting player; and the same calls, the getters and the hooks with script code run by
# Lua's collector at each of their points (tests/binding/ReentryProbeTest.cpp), in the sanitized
# player itself, with every bound call and property read from the generated binding
# (tests/binding/GeneratedReentryProbeTest.cpp, at every cycle here, where the normal suite samples
# them). A player runs a row of the first table, or up to eight of the second's, hundreds of calls
# long, so the tables run in one shard a core, side by side. Left to the normal build:
# World:Create and World:BuildNavMesh's allocation failures, whose thousands of points outlast a
# row's time under the sanitizers.
export MORVANTIS_REENTRY_EVERY_CYCLE=1
shards=$(nproc)
pids=()
for (( shard = 0; shard < shards; ++shard )); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$tests/morvantis_binding_tests" \
    --gtest_filter='*AllocationFailure.*:*ReentryProbe.*:-*AllocationFailure.*/WorldCreate:*AllocationFailure.*/WorldBuildNavMesh' \
    --gtest_brief=1 >"$dir/allocation-failure.$shard.sanitized.log" 2>&1 &
  pids+=($!)
done
echo "sanitized player: the allocation-failure and re-entry tables in $shards shards"
for (( shard = 0; shard < shards; ++shard )); do
  if ! wait "${pids[$shard]}"; then
    echo "FAILED: allocation-failure or re-entry shard $shard against the sanitized player"
    grep -E "FAILED|ERROR|runtime error" "$dir/allocation-failure.$shard.sanitized.log" | head -n 40
    status=1
  fi
done
echo "sanitized player: $([ $status -eq 0 ] && echo passed || echo failed)"
exit $status
