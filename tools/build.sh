#!/usr/bin/env bash
# Configures and builds the player into build/ (or the folder given as $1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
# Line tables only: enough for backtraces and profiles, and full debug information nearly doubles
# the compile time on machines with few cores. Pass -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" for more.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
