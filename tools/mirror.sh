#!/usr/bin/env bash
# Lays out the folder a game runs in: the engine's content with the game folder over it, rebuilt
# from both on every call, so that a file removed from the game is gone from the run as well.
# Usage: mirror.sh CONTENT GAME RUNROOT; prints the run folder, RUNROOT/<name>-<hash>: the game
# folder's own name and a short hash of its full path, so two games with one folder name never
# share a run folder. The name stays short because a script's error lines cite its full path, of
# which Lua keeps only the first 43 characters: the game's name should be among them.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "Usage: $0 CONTENT GAME RUNROOT" >&2
  exit 2
fi
content=$(cd "$1" && pwd -P)
game=$(cd "$2" && pwd -P)
mkdir -p "$3"
runroot=$(cd "$3" && pwd -P)

name=$(basename "$game")
[ "$name" != / ] || name=root
[ ${#name} -le 40 ] || name=${name:0:40}
hash=$(printf '%s' "$game" | sha256sum | cut -c1-8)
work="$runroot/$name-$hash"

# Copying a folder into itself never ends, and rebuilding a folder that holds the game deletes it.
case "$work/" in "$game"/*) echo "Error: the run folder \"$work\" lies inside the game folder \"$game\"." >&2; exit 1 ;; esac
case "$game/" in "$work"/*) echo "Error: the game folder \"$game\" lies inside its run folder \"$work\"." >&2; exit 1 ;; esac

# Built beside the old one and swapped in, so an interrupted copy never leaves a half game behind.
# Times are kept: a precompiled script runs instead of its source only when it is newer.
next="$work.next"
rm -rf "$next"
mkdir -p "$next"
cp -RLp "$content/." "$next/"
cp -RLp "$game/." "$next/"
rm -rf "$work"
mv "$next" "$work"
printf '%s\n' "$work"
