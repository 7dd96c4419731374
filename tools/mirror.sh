#!/usr/bin/env bash
# Lays out the folder a game runs in: the engine's content with the game folder over it, rebuilt
# from both on every call, so that a file removed from the game is gone from the run as well.
# Usage: mirror.sh CONTENT GAME RUNROOT [COMMAND [ARG...]]
# Without a command it prints the run folder; with one it runs the command there in its place
# (exec), and the command holds the folder until it ends and its children with it.
# A run folder is RUNROOT/<hash>, a short hash of the game folder's full path, so two games never
# share one. Each run folder has a lock, RUNROOT/<hash>.lock, held from its lay-out on: a second
# live run of the same game (two of its windows side by side) takes the next free one, a hash of the
# path and the run's number, and no run rebuilds or deletes a folder that another holds.
# A script's error lines cite its full path, of which Lua keeps only the first 43 characters: the
# hash takes what a short RUNROOT leaves of 18 characters for the run folder and its slash (8 hex
# digits at most, 4 at least), so that "Scripts/Objects/Enemy.lua" still fits after them. Under a
# longer RUNROOT it has 8, as the names do not fit anyway.
# RUNROOT may lie in a folder every user writes (/tmp): it is made with mode 700 when missing, and
# one that is a symbolic link, is not the user's or that others may write is refused.
# A signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) before the command starts stops the lay-out, and the
# script ends by it: no command runs. Bash alone would wait for a running cp, drop the signal when cp
# ends normally, and go on to the command.
set -euo pipefail
copier=
stop() {
  trap - INT TERM HUP QUIT
  if [ -n "$copier" ]; then
    kill "$copier" 2>/dev/null || true
    wait "$copier" 2>/dev/null || true
  fi
  kill -s "$1" $$
  exit $(( 128 + $(kill -l "$1") ))
}
for signal in INT TERM HUP QUIT; do
  # shellcheck disable=SC2064
  trap "stop $signal" $signal
done
if [ $# -lt 3 ]; then
  echo "Usage: $0 CONTENT GAME RUNROOT [COMMAND [ARG...]]" >&2
  exit 2
fi
content=$(cd "$1" && pwd -P)
game=$(cd "$2" && pwd -P)

root=$3
shift 3
while [ "${root%/}" != "$root" ] && [ "$root" != / ]; do root=${root%/}; done
[ -e "$root" ] || [ -L "$root" ] || mkdir -p -m 700 "$root"
if [ -L "$root" ]; then
  echo "Error: the run root \"$root\" is a symbolic link." >&2
  exit 1
fi
if [ ! -d "$root" ]; then
  echo "Error: the run root \"$root\" is not a folder." >&2
  exit 1
fi
if [ ! -O "$root" ]; then
  echo "Error: the run root \"$root\" belongs to another user." >&2
  exit 1
fi
if [ $(( 8#$(stat -c %a "$root") & 8#022 )) -ne 0 ]; then
  echo "Error: the run root \"$root\" can be written by other users." >&2
  exit 1
fi
runroot=$(cd "$root" && pwd -P)

length=$(( 18 - ${#runroot} - 2 ))
[ $length -le 8 ] && [ $length -ge 4 ] || length=8

name() { printf '%s' "$1" | sha256sum | cut -c1-$length; }
work="$runroot/$(name "$game")"
# Copying a folder into itself never ends, and rebuilding a folder that holds the game deletes it
# (the hash of a later run folder cannot be in the game's path either).
case "$work/" in "$game"/*) echo "Error: the run folder \"$work\" lies inside the game folder \"$game\"." >&2; exit 1 ;; esac
case "$game/" in "$work"/*) echo "Error: the game folder \"$game\" lies inside its run folder \"$work\"." >&2; exit 1 ;; esac

# The first run folder nobody holds. The lock files stay: one removed while a run holds it, and
# made again by the next, would let two runs hold one folder.
work=
for (( slot = 0; slot < 100; ++slot )); do
  key=$game
  [ $slot -eq 0 ] || key="$game"$'\n'"$slot"
  candidate="$runroot/$(name "$key")"
  # A descriptor of bash's choosing: one the caller holds a lock on (a run of the game started from
  # a run of it) stays open.
  exec {lock}>>"$candidate.lock"
  status=0
  flock -n -E 75 "$lock" || status=$?
  if [ $status -eq 0 ]; then
    work=$candidate
    break
  fi
  exec {lock}>&-
  if [ $status -ne 75 ]; then
    echo "Error: the run folder \"$candidate\" could not be locked." >&2
    exit 1
  fi
done
if [ -z "$work" ]; then
  echo "Error: 100 runs of the game \"$game\" hold every run folder." >&2
  exit 1
fi

# Built beside the old one and swapped in, so an interrupted copy never leaves a half game behind
# (the next lay-out removes a stopped one's). Times are kept: a precompiled script runs instead of
# its source only when it is newer. Each copy runs in the background, as the wait for it is what a
# signal's trap can cut short.
copy() {
  cp -RLp "$1" "$2" &
  copier=$!
  wait "$copier"
  copier=
}
next="$work.next"
rm -rf "$next"
mkdir -p "$next"
copy "$content/." "$next/"
copy "$game/." "$next/"
rm -rf "$work"
mv "$next" "$work"
if [ $# -eq 0 ]; then
  printf '%s\n' "$work"
  exit 0
fi
cd "$work"
# The command starts with the signals' actions at their defaults (a caught signal's is reset by exec).
exec "$@"
