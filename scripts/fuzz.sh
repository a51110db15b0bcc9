#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a short bounded time on its committed seed
# corpus (fuzz/corpus/<target>/); new inputs go to a scratch folder, not into the project.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${ZRNTRIP_FUZZ_SECONDS:-20}
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  scratch=$(mktemp -d)
  echo "==== fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "fuzz/corpus/${name#fuzz_}" \
    2>&1 | tail -n 12
  rm -rf "$scratch"
done
[ "$found" = 1 ] || echo "no fuzz targets built"
