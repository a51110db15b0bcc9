#!/usr/bin/env bash
# Builds and runs every test in every build leg and ends with "total: N passed, N failed".
# The legs are the workflow presets of CMakePresets.json in the file's order, as
# cmake/legs.cmake reads them (those marked on demand only when ZRNTRIP_LEGS names them): the
# Android ones first, so that the default leg packs and checks the AAR from their libraries,
# and the fuzz targets, which take every core, last. Each leg's tests run while the next leg
# builds: they spend most of their time waiting on loopback sockets and timers. Beside the
# legs run a soak of the default build and a memcheck run under valgrind.
# ZRNTRIP_LEGS="default m32" limits the legs (a leg's or a workflow's name: "android" or
# "android-x86"); ZRNTRIP_JOBS sets the parallel jobs (default: cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZRNTRIP_JOBS:-$(nproc)}
mapfile -t plan < <(cmake -DLEGS="${ZRNTRIP_LEGS:-}" -P cmake/legs.cmake) || exit 1
[ ${#plan[@]} -gt 0 ] || exit 1

passed=0
failed=0
background=
tests_pid=
trap 'for p in $background $tests_pid; do kill "$p" 2>/dev/null || true; done' EXIT
total() { echo "total: $passed passed, $failed failed"; }
# collect_tests: waits for the tests started last, shows their output and counts them.
collect_tests() {
  [ -n "$tests_pid" ] || return 0
  local status=0 one summary
  wait "$tests_pid" || status=$?
  tests_pid=
  for one in "${tests_of[@]}"; do
    cat "build/ctest-$one.txt"
    summary=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "build/ctest-$one.txt" | tail -n 1 || true)
    if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
      failed=$((failed + BASH_REMATCH[1]))
      passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
  done
  [ "$status" = 0 ] || { echo "build leg $leg_of_tests failed"; total; exit 1; }
}
# build <workflow>...: configures and builds them, side by side; each one's output is shown
# when it fails, otherwise only what the leg leaves out (tests skipped, and why).
build() {
  local one status=0
  declare -A pid
  for one in "$@"; do
    (cmake --preset "${configure[$one]}" && cmake --build --preset "${build_of[$one]}" -j "$jobs") \
      >"build/configure-$one.txt" 2>&1 &
    pid[$one]=$!
  done
  for one in "$@"; do
    if wait "${pid[$one]}"; then
      grep -iE '^-- .*(skipped|not built|without|left out)' "build/configure-$one.txt" || true
    else
      status=1
      echo "---- $one (build/configure-$one.txt)"
      tail -n 60 "build/configure-$one.txt"
    fi
  done
  return "$status"
}

declare -A configure build_of test_of
legs=()
for line in "${plan[@]}"; do
  read -r leg workflow c b t <<<"$line"
  configure[$workflow]=$c build_of[$workflow]=$b test_of[$workflow]=$t
  [[ " ${legs[*]} " == *" $leg "* ]] || legs+=("$leg")
done
mkdir -p build
for leg in "${legs[@]}"; do
  members=()
  for line in "${plan[@]}"; do
    read -r l workflow _ <<<"$line"
    [ "$l" != "$leg" ] || members+=("$workflow")
  done
  echo "==== build leg: $leg (at ${SECONDS} s)"
  if [ "$leg" = android ] && [ ! -f ../shared/android/bionic/libc/libc.map.txt ]; then
    echo "build leg $leg skipped: no ../shared/android beside the project (Android's C library"
    echo "headers, libc.map.txt and jni.h); the AAR's tests are skipped with it"
    continue
  fi
  build "${members[@]}" || { echo "build leg $leg failed"; total; exit 1; }
  if [ "$leg" = default ]; then
    # The soak (about 3 minutes, mostly waiting), then the memcheck run, beside the other
    # legs; their output is shown at the end.
    (build/default/tests/system/soak/soak_test && bash scripts/memcheck.sh build/default) \
      >build/default/soak-output.txt 2>&1 &
    background=$!
  fi
  # The tests of the leg before end first. Every leg runs twice as many tests at once as
  # there are cores; the tests' time bounds allow for that and for the next leg's build.
  collect_tests
  leg_of_tests=$leg
  tests_of=("${members[@]}")
  (
    status=0
    for one in "${members[@]}"; do
      ctest --preset "${test_of[$one]}" -j $((jobs * 2)) >"build/ctest-$one.txt" 2>&1 || status=1
    done
    exit "$status"
  ) &
  tests_pid=$!
done
collect_tests
if [ -n "$background" ]; then
  echo "==== soak and memcheck (build/default/soak-output.txt)"
  status=0
  wait "$background" || status=$?
  background=
  grep -vE '^\[ +(RUN|OK) +\]|^\[-+\]|^\[=+\]|^Running main' build/default/soak-output.txt || true
  if [ "$status" = 0 ]; then passed=$((passed + 2)); else failed=$((failed + 1)); fi
  [ "$status" = 0 ] || { echo "soak or memcheck failed"; total; exit 1; }
fi
total
