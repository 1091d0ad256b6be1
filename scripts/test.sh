#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/test
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DVIREO_SANITIZE=ON -DVIREO_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600

# The fuzz targets' short bounded runs, when clang is there (the build above never needs it).
cd "$OLDPWD"
if command -v clang++ >/dev/null 2>&1; then
  fuzz=build/fuzz
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DVIREO_SANITIZE=ON -DVIREO_FUZZ=ON -DVIREO_BUILD_BENCH=OFF
  cmake --build "$fuzz" -j "$jobs" --target fuzz_swfread fuzz_url fuzz_play
  (cd "$fuzz" && ctest -R '^fuzz_' --output-on-failure)
else
  echo "clang++ not found: fuzz runs skipped"
fi
