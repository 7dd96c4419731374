# Sourced: starts Xvfb when no display is set, and stops it when the shell exits.
# -noreset: the server would otherwise restart whenever its last client leaves, refusing
# the next test program for a moment. A session of its own: a signal to the shell's process group
# (Ctrl-C, timeout) must not close the display under a game that is still ending (with job control
# on, a background job has a process group of its own already, and setsid would fork).
if [ -z "${DISPLAY:-}" ]; then
  session=setsid
  case $- in *m*) session= ;; esac
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    $session Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    MORVANTIS_XVFB_PID=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    export DISPLAY=":$n"
    trap 'kill $MORVANTIS_XVFB_PID 2>/dev/null || true' EXIT
    break
  done
fi
