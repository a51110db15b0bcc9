#!/usr/bin/env bash
# Builds and runs every test in every build leg. The legs are the workflow presets of
# CMakePresets.json (`cmake --list-presets=workflow` lists them), each a configure, a build
# and a test step; `cmake --workflow --preset <leg>` runs one leg alone. They run in the
# file's order: the Android ones first, so that the default leg packs and checks the AAR from
# their libraries, and the fuzz targets, which take every core, last. Here each leg's tests
# run while the next leg builds: most of a test's time is spent waiting on loopback sockets
# and timers (under emulation even more so), which leaves the cores to the compiler. Beside
# the legs run a soak of the default build and a memcheck run under valgrind.
# Workflows named <leg>-<name> (android-x86, android-armv7, ...) make one leg <leg>: they
# are small (the Android ones build the library only, about 30 files each) and configure and
# build side by side. A workflow whose display name says "(on demand" (the plain clang
# build) is left out unless ZRNTRIP_LEGS names it.
# ZRNTRIP_LEGS="default m32" limits the legs (a leg's or a workflow's name: "android" or
# "android-x86"); ZRNTRIP_JOBS sets the parallel jobs (default: cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZRNTRIP_JOBS:-$(nproc)}
android_sysroot=../shared/android/bionic/libc/libc.map.txt

# The workflows, one "name<TAB>display name" line each.
listing=$(cmake --list-presets=workflow) || { echo "$listing"; exit 1; }
mapfile -t workflows < <(sed -n 's/^  "\([^"]*\)" *\(- \)\{0,1\}\(.*\)$/\1\t\3/p' <<<"$listing")
# named <workflow> <words>: whether the words name the workflow or its leg.
named() {
  local word
  for word in $2; do
    if [ "$word" = "$1" ] || [ "$word" = "${1%%-*}" ]; then return 0; fi
  done
  return 1
}
chosen=()  # the workflows this run takes, in the file's order
for line in "${workflows[@]}"; do
  name=${line%%$'\t'*}
  if [ -n "${ZRNTRIP_LEGS:-}" ]; then
    if named "$name" "$ZRNTRIP_LEGS"; then chosen+=("$name"); fi
  elif [[ ${line#*$'\t'} != *"(on demand"* ]]; then
    chosen+=("$name")
  fi
done
for want in ${ZRNTRIP_LEGS:-}; do
  found=
  for name in "${chosen[@]}"; do
    if named "$name" "$want"; then found=1; fi
  done
  [ -n "$found" ] || { echo "no leg $want among the workflow presets:"; echo "$listing"; exit 1; }
done
[ ${#chosen[@]} -gt 0 ] || { echo "no workflow presets in CMakePresets.json"; exit 1; }
# Each workflow's configure, build and test presets, by the workflow's own steps.
declare -A preset
for name in "${chosen[@]}"; do
  steps=$(cmake -DWORKFLOW="$name" -P cmake/workflow_steps.cmake)
  for type in configure build test; do
    preset[$name.$type]=$(sed -n "s/^$type //p" <<<"$steps")
    [ -n "${preset[$name.$type]}" ] || { echo "workflow preset $name has no $type step"; exit 1; }
  done
done

passed=0
failed=0
background=
tests_pid=
tests_of=()
trap '[ -z "$background" ] || kill "$background" 2>/dev/null || true; [ -z "$tests_pid" ] || kill "$tests_pid" 2>/dev/null || true' EXIT
# count_tests <ctest output>: adds a workflow's results to the totals.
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
  local status=0 one
  wait "$tests_pid" || status=$?
  tests_pid=
  for one in "${tests_of[@]}"; do
    cat "build/ctest-$one.txt"
    count_tests "build/ctest-$one.txt"
  done
  [ "$status" = 0 ] || { echo "build leg $leg_of_tests failed"; echo "total: $passed passed, $failed failed"; exit 1; }
}
# build_leg <workflow>...: configures and builds the workflows, side by side when there are
# more than one; the configure step stays quiet but for what a leg leaves out (tests
# skipped, and why).
build_leg() {
  local one pids=() status=0
  if [ $# -gt 1 ]; then
    for one in "$@"; do
      (cmake --preset "${preset[$one.configure]}" &&
         cmake --build --preset "${preset[$one.build]}" -j "$jobs") \
        >"build/configure-$one.txt" 2>&1 &
      pids+=($!)
    done
    for one in "${pids[@]}"; do wait "$one" || status=1; done
    [ "$status" = 0 ] || { for one in "$@"; do cat "build/configure-$one.txt"; done; return 1; }
    return 0
  fi
  if ! cmake --preset "${preset[$1.configure]}" >"build/configure-$1.txt" 2>&1; then
    cat "build/configure-$1.txt"
    return 1
  fi
  grep -iE 'skipped|not built|without' "build/configure-$1.txt" | grep -v 'Check for working' || true
  cmake --build --preset "${preset[$1.build]}" -j "$jobs"
}

mkdir -p build
i=0
while [ "$i" -lt ${#chosen[@]} ]; do
  # A leg: one workflow, or the run of workflows named <leg>-<name>.
  leg=${chosen[$i]%%-*}
  members=()
  while [ "$i" -lt ${#chosen[@]} ] && [ "${chosen[$i]%%-*}" = "$leg" ]; do
    members+=("${chosen[$i]}")
    i=$((i + 1))
  done
  [ ${#members[@]} -gt 1 ] || leg=${members[0]}
  echo "==== build leg: $leg"
  if [[ $leg == android* ]] && [ ! -f "$android_sysroot" ]; then
    echo "build leg $leg skipped: no ../shared/android beside the project (Android's C library"
    echo "headers, libc.map.txt and jni.h); the AAR's tests are skipped with it"
    continue
  fi
  build_leg "${members[@]}" || { echo "build leg $leg failed"; exit 1; }
  if [ "$leg" = default ]; then
    # The soak (about 3 minutes, mostly waiting) and then the memcheck run go on beside the
    # other legs; their output is shown at the end.
    (build/default/tests/system/soak/soak_test && bash scripts/memcheck.sh build/default) \
      >build/default/soak-output.txt 2>&1 &
    background=$!
  fi
  # The tests of the leg before end first, then this leg's start. Every leg runs twice as
  # many tests at once as there are cores; the tests' time bounds are generous enough for
  # that and for the next leg's build beside them.
  collect_tests
  leg_of_tests=$leg
  tests_of=("${members[@]}")
  (
    status=0
    for one in "${members[@]}"; do
      ctest --preset "${preset[$one.test]}" -j $((jobs * 2)) >"build/ctest-$one.txt" 2>&1 ||
        status=1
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
  [ "$status" = 0 ] || { echo "soak or memcheck failed"; echo "total: $passed passed, $failed failed"; exit 1; }
fi
echo "total: $passed passed, $failed failed"
