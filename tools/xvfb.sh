# Sourced: starts Xvfb when no display is set, and stops it when the shell exits.
# The display is the one the started Xvfb reports (-displayfd): the first number whose socket it
# could take, so two shells started together each get their own, where a number picked here by its
# missing files could be picked by both.
# A keeper, MORVANTIS_XVFB_PID, starts the Xvfb and stops it on SIGTERM, or once every process that
# holds the write end of its pipe is gone: this shell and what it starts from here on. So a game
# that outlives a SIGKILL to this shell keeps its display until it has ended, and an Xvfb started
# for a game that never came goes too. The Xvfb dies with the keeper (a parent-death signal).
# -noreset: the server would otherwise restart whenever its last client leaves, refusing
# the next test program for a moment. A session of its own: a signal to the shell's process group
# (Ctrl-C, timeout, a SIGKILL to the group) must not close the display under a game that is still
# ending (with job control on, a background job has a process group of its own already, and setsid
# would fork).
if [ -z "${DISPLAY:-}" ]; then
  session=setsid
  case $- in *m*) session= ;; esac
  # shellcheck disable=SC2016
  coproc MORVANTIS_XVFB_KEEPER {
    exec $session bash -c 'trap : TERM
      setpriv --pdeathsig TERM Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null 2>/dev/null &
      xvfb=$!
      exec >/dev/null
      cat <&0 >/dev/null &
      reader=$!
      wait $reader || true
      kill $xvfb $reader 2>/dev/null
      wait $xvfb'
  }
  # Bash unsets a coprocess's own variable once it has ended.
  MORVANTIS_XVFB_PID=$MORVANTIS_XVFB_KEEPER_PID
  # The pipe's write end opened anew, for what this shell starts to inherit: bash gives a
  # coprocess's own descriptors close-on-exec, and 5.2 gives it to their copies (N>&M) too.
  exec {MORVANTIS_XVFB_HOLD}>"/proc/self/fd/${MORVANTIS_XVFB_KEEPER[1]}"
  trap 'kill $MORVANTIS_XVFB_PID 2>/dev/null || true' EXIT
  # The number comes once the server takes connections; none when it failed to start.
  if read -r -t 30 xvfbnumber <&"${MORVANTIS_XVFB_KEEPER[0]}" && [ -n "$xvfbnumber" ]; then
    export DISPLAY=":$xvfbnumber"
  else
    echo "Error: Xvfb did not start; no display is set." >&2
  fi
  exec {MORVANTIS_XVFB_KEEPER[1]}>&- {MORVANTIS_XVFB_KEEPER[0]}<&-
fi
