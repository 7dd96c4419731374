#!/usr/bin/env bash
# Installs what is missing, builds the player and runs a game (the window sample by default) with
# the properties that follow. The game runs in a folder of its own under build/run/: the engine's
# content (build/content) with the game folder over it, laid out anew on every run (tools/mirror.sh),
# as the player finds content in its working folder.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
# A first argument that is a property ("+frames 60", "-fullscreen") goes to the default game.
game=$root/samples/window
if [ $# -gt 0 ] && [[ $1 != [+-]* ]]; then
  game=$1
  shift
fi
game=$(cd "$game" && pwd)
"$root/tools/install-deps.sh"
# Only what a game needs; ./test.sh turns the tests on again in the same folder.
"$root/tools/build.sh" "$root/build" -DMORVANTIS_TESTS=OFF -DMORVANTIS_BENCH=OFF
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
work=$("$root/tools/mirror.sh" "$root/build/content" "$game" "$root/build/run")
cd "$work"
"$root/build/morvantis" "$@"
