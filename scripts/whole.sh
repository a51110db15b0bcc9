#!/usr/bin/env bash
# Runs every GoogleTest program of a build whole, as one process, with its cases in shuffled
# order, once per seed: a case that only passes alone (state left by the case before it, or
# missing because that case did not run first) fails here. CTest runs each case in a process
# of its own and cannot see that.
#   scripts/whole.sh [preset]        (default: default; the build must exist)
#   ZRNTRIP_SEEDS="1 2 3"            the shuffle seeds
#   ZRNTRIP_JOBS=6                   programs at once (they mostly wait on loopback sockets)
#   ZRNTRIP_SOAK_SECONDS=20          the soak's length here
# Each run's output: build/<preset>/whole/<program>.<seed>.txt. Exits 1 when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
build=build/$preset
[ -f "$build/CMakeCache.txt" ] || { echo "whole: no build in $build (cmake --preset $preset first)"; exit 2; }
seeds=${ZRNTRIP_SEEDS:-1 2 3}
jobs=${ZRNTRIP_JOBS:-6}
export ZRNTRIP_SOAK_SECONDS=${ZRNTRIP_SOAK_SECONDS:-20}
# A cross-built leg's programs run under its emulator: the words before the program in the
# command CTest runs a GoogleTest case with.
emulator=$(ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
for test in json.load(sys.stdin).get("tests", []):
    words = test.get("command", [])
    for i, word in enumerate(words):
        if word.startswith("--gtest_filter=") and i > 0:
            print(" ".join(words[:i - 1]))
            sys.exit(0)
')
out=$build/whole
rm -rf "$out"
mkdir -p "$out"

# The test programs: the build's executables that carry GoogleTest (its flag names are in
# the binary); the header-making program runs no test.
programs=()
while IFS= read -r file; do
  case $file in */zr_test_pch) continue ;; esac
  grep -qa -- 'gtest_shuffle' "$file" && programs+=("$file")
done < <(find "$build/tests" -type f -perm -u+x ! -name '*.so*' ! -path '*/CMakeFiles/*' | sort)
[ ${#programs[@]} -gt 0 ] || { echo "whole: no test program in $build/tests"; exit 2; }

# A program's seeds run one after the other: two runs of one program at once would share
# its scratch files.
run_program() {  # program
  local seed
  for seed in $seeds; do run_one "$1" "$seed"; done
}
run_one() {  # program seed
  local program=$1 seed=$2 log
  log=$out/$(basename "$program").$seed.txt
  if (cd "$(dirname "$program")" &&
      timeout 900 $emulator "$PWD/$(basename "$program")" --gtest_shuffle \
        --gtest_random_seed="$seed") </dev/null >"$log" 2>&1; then
    echo "pass $(basename "$program") seed $seed ($(grep -ao '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" | tail -1))"
  else
    echo "FAIL $(basename "$program") seed $seed: $(grep -a '^\[  FAILED  \] [A-Za-z]' "$log" |
      sed 's/^\[  FAILED  \] //; s/[ ,].*//' | sort -u | tr '\n' ' ') (see $log)"
  fi
}
export -f run_program run_one
export out emulator seeds

printf '%s\n' "${programs[@]}" >"$out/programs.txt"
# The programs' standard input is not the list: a program that reads it would take names.
xargs -a "$out/programs.txt" -P "$jobs" -n 1 bash -c 'run_program "$0"' | sort -k2,2 -k4,4n |
  tee "$out/summary.txt"
failed=$(grep -c '^FAIL' "$out/summary.txt")
echo "whole: ${#programs[@]} programs, seeds $seeds: $failed failed runs"
[ "$failed" = 0 ]
