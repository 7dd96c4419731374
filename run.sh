#!/usr/bin/env bash
# Installs what is missing, builds the player and runs a game (the window sample by default) with
# the properties that follow. The game runs in a folder of its own: the engine's content
# (build/content) with the game folder over it, laid out anew on every run (tools/mirror.sh), as the
# player finds content in its working folder. That folder lies outside the clone, in the user's own
# folder under the temporary folder ($TMPDIR/m<uid>/<hash>/, else /tmp/m<uid>/<hash>/), so that its
# path stays short: a script's error lines keep only the first 43 characters of its path, and
# "Scripts/Objects/Enemy.lua" still fits after it. A second run of the same game while the first
# goes on (two windows of it side by side) gets a folder of its own.
# The game runs as a child, so that the Xvfb started here is closed after it: SIGINT, SIGTERM,
# SIGHUP and SIGQUIT sent to this script are passed on to the game, and the script ends as the game
# did, by the same signal where the game died by SIGINT, SIGTERM or SIGHUP (or exited with 128 + its
# number, as it did before it died by the signal itself). A signal that comes while the game's folder
# is laid out stops the run there: no game starts, and the script ends by that signal.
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
# A session of its own for the game: a signal to this script's process group (Ctrl-C, a closed
# terminal, timeout) reaches the game once, passed on from here, where it would otherwise get it twice
# and take the second as a demand to end at once. A signal ignored when this script started stays
# ignored; the others start at their default actions, which bash sets to ignored for a background
# child.
defaults=
for signal in INT QUIT; do
  [ -n "$(trap -p $signal)" ] || defaults+=${defaults:+,}$signal
done
player=
pending=
pass() {
  if [ -n "$player" ]; then kill -s "$1" "$player" 2>/dev/null || true; else pending=$1; fi
}
# From here on, before the display starts, so that a signal cannot leave the display behind.
for signal in INT TERM HUP QUIT; do
  # shellcheck disable=SC2064
  trap "pass $signal" $signal
done
. "$root/tools/xvfb.sh"
. "$root/tools/sound.sh"
# TMPDIR only where its path leaves the run folder's name 4 characters or more of 18 (see
# tools/mirror.sh); a user id of 7 digits or more is too long even under /tmp, and error lines then
# cut the names of scripts in Scripts/Objects/.
uid=$(id -u)
tmp=$(cd "${TMPDIR:-/tmp}" 2>/dev/null && pwd -P) || tmp=/tmp
tmp=${tmp%/}
[ $(( ${#tmp} + ${#uid} + 2 )) -le 12 ] || tmp=/tmp
# Its input is this script's own: a background child's would be /dev/null. Outside this script's
# process group the game would outlive a SIGKILL to it (a CI job's kill, timeout -s KILL): the
# game, and the lay-out before it, get SIGTERM when this script dies (a parent-death signal, kept
# over exec), and end as on a SIGTERM of their own. One that this script died before it was set for
# ends at once. The display stays until the game has ended (tools/xvfb.sh).
# shellcheck disable=SC2016
setsid env ${defaults:+--default-signal=$defaults} setpriv --pdeathsig TERM -- \
  bash -c '[ "$PPID" = "$1" ] || kill -s TERM $$; shift; exec "$@"' run.sh $$ \
  "$root/tools/mirror.sh" "$root/build/content" "$game" "$tmp/m$uid" "$root/build/morvantis" "$@" <&0 &
player=$!
[ -z "$pending" ] || kill -s "$pending" "$player" 2>/dev/null || true
# A passed signal ends the wait early: wait again until the game is gone (bash keeps its status).
while kill -0 "$player" 2>/dev/null; do wait "$player" || true; done
status=0
wait "$player" || status=$?
if [ -n "${MORVANTIS_XVFB_PID:-}" ]; then
  kill "$MORVANTIS_XVFB_PID" 2>/dev/null || true
  wait "$MORVANTIS_XVFB_PID" 2>/dev/null || true
fi
trap - EXIT
case $status in
  $((128 + $(kill -l INT)))|$((128 + $(kill -l TERM)))|$((128 + $(kill -l HUP))))
    signal=$(kill -l $status)
    trap - "$signal"
    kill -s "$signal" $$ ;;
esac
exit $status
