#!/usr/bin/env bash
# Installs what is missing, builds the player and runs a game (the sample by default).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
game=$(cd "${1:-$root/samples/console}" && pwd)
shift || true
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build" -DMORVANTIS_TESTS=OFF -DMORVANTIS_BENCH=OFF
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
cd "$game"
"$root/build/morvantis" "$@"
