#!/usr/bin/env bash
# Builds and runs every test in every build leg: x86-64 g++, 32-bit x86 g++ (the shipped
# target), clang, ASan+UBSan, ThreadSanitizer, then a short bounded run of the fuzz targets.
# ZRNTRIP_LEGS="default m32" limits the legs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
legs=${ZRNTRIP_LEGS:-"default m32 clang asan tsan fuzz"}
for leg in $legs; do
  echo "==== build leg: $leg"
  cmake --preset "$leg" >/dev/null
  cmake --build --preset "$leg" -j "$jobs"
  if [ "$leg" = fuzz ]; then
    bash scripts/fuzz.sh build/fuzz
  else
    ctest --preset "$leg" -j "$jobs"
  fi
done
