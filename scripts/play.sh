#!/usr/bin/env bash
# Installs what is missing, builds the four deliverables in release mode, and plays a movie
# headless with the runner: ./scripts/play.sh MOVIE.swf [runner options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREO_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

runner="$build/tools/runner/vireo-play"
if [ ! -x "$runner" ]; then
  echo "Built libVireo31, libIGlintLib, libIFrameDecoder and audiosrv in $build."
  echo "The runner that plays a movie is not built yet, so nothing was played."
  exit 0
fi
exec "$runner" "$@"
