#!/usr/bin/env bash
# Compiles every source file of the project on its own, as a plain build does, with gcc and
# warnings as errors, without linking: a file that compiles only inside a unity batch of the test
# command's build (a missing include, a helper another file of its batch declares) or that gcc
# warns about fails here. No optimisation, no debug information and a precompiled GoogleTest
# header per test program, to keep it cheap; the objects are left in build/compile-check.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/compile-check
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" \
  -DVIREO_UNITY_BUILD=OFF -DVIREO_BUILD_BENCH=OFF -DVIREO_BUILD_TESTS=ON -DVIREO_TEST_PCH=ON >/dev/null
# Every object file of every target: the outputs of the C and C++ compile rules.
mapfile -t objects < <(ninja -C "$build" -t targets all | sed -n 's/^\(.*\.o\): C\(XX\)\{0,1\}_COMPILER__.*/\1/p')
echo "compiling ${#objects[@]} files without unity batches (gcc, -O0, no linking)"
ninja -C "$build" -j "${JOBS:-$(nproc)}" "${objects[@]}"
