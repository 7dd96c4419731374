#!/usr/bin/env bash
# Installs what is missing, builds the player with assertions on and runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
# Tests on, whatever ./run.sh (tests off) or tools/bench.sh left in the build folder's cache.
"$root/tools/build.sh" "$root/build" -DMORVANTIS_TESTS=ON -DMORVANTIS_BENCH=OFF
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
cd "$root/build"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 300 | tee ctest.log || status=1
# Short bounded fuzzing runs of every libFuzzer target.
"$root/tools/fuzz.sh" || status=1
# The end-to-end binding and sandbox tests again, against the sanitized player.
"$root/tools/sanitize.sh" || status=1
# One closing line for whoever reads the end of the run.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' ctest.log | tail -n 1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' ctest.log | tail -n 1)
# Rows that the normal suite leaves to tools/sanitize.sh are skipped here (tests/support/WholeTables.h).
skipped=$(grep -c ' (Skipped)$' ctest.log || true)
echo "suite: $(( ${total:-0} - ${failed:-0} - ${skipped:-0} )) passed, ${skipped:-0} skipped, ${failed:-0} failed"
# A suite that ran nothing has not passed.
[ "${total:-0}" -gt 0 ] || { echo "Error: ctest ran no test"; status=1; }
exit $status
