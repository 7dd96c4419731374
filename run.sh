#!/usr/bin/env bash
# Installs what is missing, builds the player and runs a game (the window sample by default) with
# the properties that follow. The game runs in a folder of its own: the engine's content
# (build/content) with the game folder over it, laid out anew on every run (tools/mirror.sh), as the
# player finds content in its working folder. That folder lies outside the clone, in the user's own
# folder under the temporary folder ($TMPDIR/m<uid>/<hash>/, else /tmp/m<uid>/<hash>/), so that its
# path stays short: a script's error lines keep only the first 43 characters of its path, and
# "Scripts/Objects/Enemy.lua" still fits after it.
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
# TMPDIR only where its path leaves the run folder's name 4 characters or more of 18 (see
# tools/mirror.sh); a user id of 7 digits or more is too long even under /tmp, and error lines then
# cut the names of scripts in Scripts/Objects/.
uid=$(id -u)
tmp=$(cd "${TMPDIR:-/tmp}" 2>/dev/null && pwd -P) || tmp=/tmp
tmp=${tmp%/}
[ $(( ${#tmp} + ${#uid} + 2 )) -le 12 ] || tmp=/tmp
work=$("$root/tools/mirror.sh" "$root/build/content" "$game" "$tmp/m$uid")
cd "$work"
"$root/build/morvantis" "$@"
