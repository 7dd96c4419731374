#!/usr/bin/env bash
# Installs what is missing, builds the player with assertions on and runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build"
. "$root/tools/xvfb.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
# Short bounded fuzzing runs of every libFuzzer target.
"$root/tools/fuzz.sh"
