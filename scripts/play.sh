#!/usr/bin/env bash
# Installs what is missing, builds the four deliverables and the runner in release mode, and
# plays a movie headless: ./scripts/play.sh [MOVIE.swf] [runner options]
# Without a movie it plays the sample, examples/sample.swf. Run with --help for the options.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREO_BUILD_TESTS=OFF -DVIREO_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

runner="$build/tools/runner/vireo-play"
# A movie is any argument that is neither an option nor the value of one; every argument goes to
# the runner unchanged. The options that take a value are the runner's (vireo-play --help).
movie_given=no
skip_value=no
for argument in "$@"; do
  if [ "$skip_value" = yes ]; then skip_value=no; continue; fi
  case "$argument" in
    --frames|--seconds|--out|--base|--png|--quality|--size|--memory|--wav|--vars|--key-map|--press|--type|--click|--move|--shell|--until) skip_value=yes ;;
    --help|-h|--keys) movie_given=yes ;;
    -*) ;;
    *) movie_given=yes ;;
  esac
done
if [ "$movie_given" = no ]; then
  set -- "$@" examples/sample.swf
fi
exec "$runner" "$@"
