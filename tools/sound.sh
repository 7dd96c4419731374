# Sourced: where the machine has no sound device, OpenAL plays into its null output, so that a game
# starts on a server. A value already set is kept.
if [ -z "${ALSOFT_DRIVERS+set}" ] && [ ! -d /dev/snd ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ] \
   && [ -z "${PULSE_SERVER:-}" ]; then
  export ALSOFT_DRIVERS=null
fi
