#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each one: ./scripts/bench.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREO_BUILD_TESTS=OFF -DVIREO_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
