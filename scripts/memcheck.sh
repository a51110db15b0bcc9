#!/usr/bin/env bash
# A short run of the library under valgrind's memcheck: a 20-second soak (logins, streaming,
# hang-ups, resets, the stop) and the concurrency tests (start/stop cycles with threads at
# once). Fails on any memory error and on any leak (definite, indirect or possible).
# Needs a build without sanitizers (default: build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
command -v valgrind >/dev/null || { echo "memcheck: valgrind is not installed"; exit 1; }
# valgrind runs one thread at a time; its default hand-over is not fair, so a thread that
# spins can keep the others from ever running on a machine of several cores.
memcheck=(valgrind --tool=memcheck --fair-sched=yes --leak-check=full
          --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 --quiet)
status=0
export ZRNTRIP_TIME_SCALE=10  # the tests' time bounds, stretched for valgrind (threads take turns on one core)
run() {
  echo "==== memcheck: $*"
  "${memcheck[@]}" "$@" || { echo "memcheck: $1 failed (exit $?)"; status=1; }
}
ZRNTRIP_SOAK_SECONDS=${ZRNTRIP_MEMCHECK_SOAK_SECONDS:-20} run "$build/tests/system/soak/soak_test"
run "$build/tests/system/concurrency/concurrency_tests"
[ "$status" = 0 ] && echo "memcheck: no error, no leak"
exit "$status"
