#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the runner need, only when some are missing.
# With the argument "bench" it also installs the packages only the benchmarks need.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg-dev libpng-dev libcairo2-dev libpixman-1-dev libcurl4-openssl-dev libssl-dev
  libmbedtls-dev libexpat1-dev libavcodec-dev libavutil-dev libswscale-dev
  python3-yaswfp clang clang-format libjpeg-turbo-progs
  libfreetype-dev libfontconfig-dev libfribidi-dev fonts-dejavu-core fonts-dejavu-extra
  openssl nginx libnginx-mod-rtmp ffmpeg
)

# Reference libraries and interpreters the benchmarks measure the engine against.
bench_packages=(
  libswresample-dev duktape-dev liblua5.4-dev fonts-dejavu-core
)
if [ "${1:-}" = "bench" ]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# The tests start nginx themselves; the package must not start the system's nginx service. A
# policy-rc.d that refuses service starts holds for the install and is removed afterwards.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  own_policy=1
fi
remove_policy() { if [ "$own_policy" = 1 ]; then $SUDO rm -f "$policy"; fi; }
trap remove_policy EXIT
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
