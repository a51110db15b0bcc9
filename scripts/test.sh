#!/usr/bin/env bash
# Builds and runs every test in every build leg: x86-64 g++, 32-bit x86 g++ (the shipped
# target), ASan+UBSan and ThreadSanitizer (both built by clang 14, the library at -O0 and at
# -O2, so the plain `clang` preset is left to runs of its own: ZRNTRIP_LEGS=clang), 64-bit ARM
# and 32-bit ARMv7 (cross-built, run under qemu-user), then a short bounded run of the fuzz targets; beside the other legs, a
# soak of the default build and a memcheck run under valgrind. First come the four Android
# legs (leg "android": android-x86, -armv7, -arm64, -x86_64, against Android's headers and libc
# symbol list in ../shared/android, library only, built side by side, each checked as
# Android's loader will see it), so that the default leg packs and tests the AAR from them.
# Each leg's tests run while the next leg builds.
# ZRNTRIP_LEGS="default m32" limits the legs; ZRNTRIP_JOBS sets the parallel jobs (default: cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZRNTRIP_JOBS:-$(nproc)}
legs=${ZRNTRIP_LEGS:-"android default m32 asan tsan arm64 armv7 fuzz"}
android_legs="android-x86 android-armv7 android-arm64 android-x86_64"
android_sysroot=../shared/android/bionic/libc/libc.map.txt
passed=0
failed=0
background=
tests_pid=
tests_leg=
trap '[ -z "$background" ] || kill "$background" 2>/dev/null || true; [ -z "$tests_pid" ] || kill "$tests_pid" 2>/dev/null || true' EXIT
# count_tests <ctest output>: adds a leg's results to the totals.
count_tests() {
  local summary
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)
  if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
}
# collect_tests: waits for the tests of the leg that ran them last, shows their output and
# adds their results to the totals; a failed leg ends the run.
collect_tests() {
  [ -n "$tests_pid" ] || return 0
  local status=0
  wait "$tests_pid" || status=$?
  tests_pid=
  cat "build/$tests_leg/ctest-output.txt"
  count_tests "build/$tests_leg/ctest-output.txt"
  [ "$status" = 0 ] || { echo "build leg $tests_leg failed"; echo "total: $passed passed, $failed failed"; exit 1; }
}
for leg in $legs; do
  echo "==== build leg: $leg"
  if [[ $leg == android* ]] && [ ! -f "$android_sysroot" ]; then
    echo "build leg $leg skipped: no ../shared/android beside the project (Android's C library"
    echo "headers, libc.map.txt and jni.h); the AAR's tests are skipped with it"
    continue
  fi
  if [ "$leg" = android ]; then
    # Library only, about 30 files each: the four configure and build side by side, then
    # each leg's check runs.
    mkdir -p build
    pids=()
    for one in $android_legs; do
      (cmake --preset "$one" && cmake --build --preset "$one" -j "$jobs") \
        >"build/configure-$one.txt" 2>&1 &
      pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    if [ "$status" != 0 ]; then
      for one in $android_legs; do cat "build/configure-$one.txt"; done
      echo "build leg $leg failed"
      exit 1
    fi
    for one in $android_legs; do
      log=build/$one/ctest-output.txt
      status=0
      ctest --preset "$one" 2>&1 | tee "$log" || status=$?
      count_tests "$log"
      [ "$status" = 0 ] || { echo "build leg $one failed"; echo "total: $passed passed, $failed failed"; exit 1; }
    done
    continue
  fi
  # The configure step stays quiet but for what a leg leaves out (tests skipped, and why).
  mkdir -p build
  if ! cmake --preset "$leg" >"build/configure-$leg.txt" 2>&1; then
    cat "build/configure-$leg.txt"
    echo "build leg $leg failed"
    exit 1
  fi
  grep -iE 'skipped|not built|without' "build/configure-$leg.txt" | grep -v 'Check for working' || true
  cmake --build --preset "$leg" -j "$jobs"
  if [ "$leg" = default ]; then
    # The soak (about 3 minutes, mostly waiting) and then the memcheck run go on beside the
    # other legs; their output is shown at the end.
    (build/default/tests/system/soak/soak_test && bash scripts/memcheck.sh build/default) \
      >build/default/soak-output.txt 2>&1 &
    background=$!
  fi
  if [ "$leg" = fuzz ]; then
    # The fuzz targets take every core: the tests of the leg before end first.
    collect_tests
    bash scripts/fuzz.sh build/fuzz
  else
    # A leg's tests run while the next leg builds: most of a test's time is spent waiting on
    # loopback sockets and timers (under emulation even more so), which leaves the cores to
    # the compiler. For the same reason every leg runs twice as many tests at once as there
    # are cores; the tests' time bounds are generous enough for both.
    collect_tests
    tests_leg=$leg
    ctest --preset "$leg" -j $((jobs * 2)) >"build/$leg/ctest-output.txt" 2>&1 &
    tests_pid=$!
  fi
done
collect_tests
if [ -n "$background" ]; then
  echo "==== soak and memcheck (build/default/soak-output.txt)"
  status=0
  wait "$background" || status=$?
  background=
  grep -vE '^\[ +(RUN|OK) +\]|^\[-+\]|^\[=+\]|^Running main' build/default/soak-output.txt || true
  if [ "$status" = 0 ]; then passed=$((passed + 2)); else failed=$((failed + 1)); fi
  [ "$status" = 0 ] || { echo "soak or memcheck failed"; echo "total: $passed passed, $failed failed"; exit 1; }
fi
echo "total: $passed passed, $failed failed"
