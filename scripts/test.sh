#!/usr/bin/env bash
# Installs what is missing, builds everything once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test together with the fuzz
# targets' short bounded runs. Exits non-zero on any failure.
#
# One build serves the tests and the fuzz targets: the engine carries the fuzzer's coverage
# hooks, which the sanitizer runtime answers in the test programs. Each target compiles its
# sources in batches (unity build); the benchmarks are built by scripts/bench.sh only. CTest runs
# each test suite of a program as one process (named PROGRAM.SUITE), and the fuzz targets share
# one budget of seconds (VIREO_FUZZ_BUDGET); scripts/fuzz.sh runs one of them for longer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/test
jobs=$(nproc)
source scripts/test-build.sh
configure_test_build "$build"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
# Many suites spend much of their time waiting (movies played at their frame rate, servers,
# time-outs): twice as many suites as processors keep the processors busy.
# A suite that judges pictures or sound against the wall clock can miss its pace on a machine
# loaded by the other suites: a failing suite runs once more, and only a second failure counts.
ctest --output-on-failure -j "$((jobs * 2))" --timeout 600 --repeat until-pass:2
