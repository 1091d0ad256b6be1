#!/usr/bin/env bash
# Compiles the project as a plain build does, with gcc and warnings as errors, without linking:
# every product source on its own, so a file that compiles only inside a unity batch of the test
# command's build (a missing include, a helper another file of its batch declares) or that gcc
# warns about fails here; the test programs in the batches of sixteen that every build of them
# uses. Each file is compiled for its diagnostics only (no code generation,
# scripts/syntax-only-cc.sh), to keep it cheap.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/compile-check
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" \
  -DVIREO_UNITY_BUILD=OFF -DVIREO_BUILD_BENCH=OFF -DVIREO_BUILD_TESTS=ON \
  -DCMAKE_C_COMPILER_LAUNCHER="$PWD/scripts/syntax-only-cc.sh" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/syntax-only-cc.sh" \
  -DCMAKE_C_LINKER_LAUNCHER="$PWD/scripts/syntax-only-cc.sh" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$PWD/scripts/syntax-only-cc.sh" >/dev/null
# Every object file of every target: the outputs of the C and C++ compile rules.
mapfile -t objects < <(ninja -C "$build" -t targets all | sed -n 's/^\(.*\.o\): C\(XX\)\{0,1\}_COMPILER__.*/\1/p')
# The programs that write generated sources (the placeholder and library movies, the device font
# movie) are built for real first; everything else is compiled for its diagnostics only.
ninja -C "$build" -j "${JOBS:-$(nproc)}" make-placeholder-movie make-library-movies make-device-font-movie
echo "compiling ${#objects[@]} files without unity batches (gcc, diagnostics only)"
VIREO_SYNTAX_ONLY=1 ninja -C "$build" -j "${JOBS:-$(nproc)}" "${objects[@]}"
