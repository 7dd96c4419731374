#!/usr/bin/env bash
# Installs what is missing, builds the player and runs a game (the window sample by default). The
# game runs in build/run/<game>: a copy of its folder with the engine's content (build/content)
# beside it, as the player finds content in its working folder.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
game=$(cd "${1:-$root/samples/window}" && pwd)
shift || true
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build" -DMORVANTIS_TESTS=OFF -DMORVANTIS_BENCH=OFF
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
work="$root/build/run/$(basename "$game")"
mkdir -p "$work"
cp -R "$root/build/content/." "$work/"
cp -R "$game/." "$work/"
cd "$work"
"$root/build/morvantis" "$@"
