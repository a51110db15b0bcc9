#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time on its committed seed corpus
# (fuzz/corpus/<target>/), a few targets at a time; new inputs go to a scratch folder, not
# into the project. Ends with one line per target (executions, crashes) and fails when any
# target found a crash: its input is kept in the scratch folder named in the output.
# ZRNTRIP_FUZZ_SECONDS (default 9) and ZRNTRIP_FUZZ_JOBS (default 2) set time and width.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${ZRNTRIP_FUZZ_SECONDS:-9}
width=${ZRNTRIP_FUZZ_JOBS:-2}
scratch=$(mktemp -d)
targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built"; exit 1; }

run_one() {
  local target=$1 name
  name=$(basename "$target")
  mkdir -p "$scratch/$name/new" "$scratch/$name/crash"
  set +e
  "$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$scratch/$name/crash/" "$scratch/$name/new" "fuzz/corpus/${name#fuzz_}" \
    >"$scratch/$name/log" 2>&1
  echo $? >"$scratch/$name/rc"
}

echo "==== fuzz: ${#targets[@]} targets, ${seconds}s each, $width at a time"
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$width" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=0
printf '%-16s %12s %8s\n' target executions crashes
for target in "${targets[@]}"; do
  name=$(basename "$target")
  rc=$(cat "$scratch/$name/rc")
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$name/log" | grep -o '[0-9]*$' || echo 0)
  crashes=$(find "$scratch/$name/crash" -type f | wc -l)
  printf '%-16s %12s %8s\n' "$name" "${runs:-0}" "$crashes"
  if [ "$rc" != 0 ] || [ "$crashes" != 0 ]; then
    failed=1
    echo "---- $name failed (exit $rc); its output:"
    tail -n 40 "$scratch/$name/log"
  fi
done
if [ "$failed" = 1 ]; then
  echo "fuzz: crash inputs kept in $scratch/*/crash"
  exit 1
fi
rm -rf "$scratch"
echo "fuzz: all targets clean"
