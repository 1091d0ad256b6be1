#!/usr/bin/env bash
# Installs what is missing, builds everything once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test together with the fuzz
# targets' short bounded runs. Exits non-zero on any failure.
#
# One build serves the tests and the fuzz targets: the engine carries the fuzzer's coverage
# hooks, which the sanitizer runtime answers in the test programs. Each target compiles its
# sources in batches (unity build) and the test programs share precompiled GoogleTest headers;
# the benchmarks are built by scripts/bench.sh only.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/test
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DVIREO_SANITIZE=ON -DVIREO_FUZZ=ON -DVIREO_UNITY_BUILD=ON -DVIREO_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
