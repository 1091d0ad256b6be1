#!/usr/bin/env bash
# A longer run of one fuzz target than the test command's short one:
#   ./scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options]     e.g. ./scripts/fuzz.sh fuzz_play 600
# Builds the target in the test command's build (build/test, configured as scripts/test.sh does)
# and runs it for SECONDS (600 when not given) with the options and corpora its short run uses;
# new finds go to the longer runs' own working folder in the build tree, which the short runs of
# the test command do not read. Without a target it lists the targets.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
source scripts/test-build.sh
bash scripts/install-deps.sh
configure_test_build "$build"

if [ $# -eq 0 ]; then
  echo "usage: $0 TARGET [SECONDS] [libFuzzer options]; targets:"
  ls "$build"/tests/fuzz/*.run | xargs -n1 basename | sed 's/\.run$//; s/^/  /'
  exit 1
fi
target=$1
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
run="$build/tests/fuzz/$target.run"
if [ ! -f "$run" ]; then
  echo "$target is not a fuzz target; $0 without arguments lists them" >&2
  exit 1
fi
cmake --build "$build" --target "$target" -j "$(nproc)"
mapfile -t arguments < "$run"
exec "$build/tests/fuzz/$target" -max_total_time="$seconds" "$@" "${arguments[@]}"
