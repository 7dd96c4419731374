#!/usr/bin/env bash
# Configures the clang build of the fuzzing targets and the sanitized player into $1 (sourced by
# fuzz.sh and sanitize.sh, which must agree on every setting or each would rebuild the other's).
# Line tables are enough for sanitizer reports, and -O1 compiles much faster than -O2 with full
# debug information on machines with few cores.
fuzz_configure() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DMORVANTIS_FUZZ=ON -DMORVANTIS_TESTS=ON -DMORVANTIS_BENCH=OFF >/dev/null
}
# clang 14's runtime guesses where a thread's dynamic TLS block starts from a header that only old
# glibc wrote before it: where Mesa's block lands 16 bytes into a page, it reads garbage there and
# the leak check crashes. Without the interception the blocks are still scanned, as heap memory that
# the thread's own TLS points to. The caller's options come after, and win.
export ASAN_OPTIONS=intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
