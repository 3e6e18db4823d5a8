#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
# Idempotent: does nothing, and prints nothing, when everything is there.
set -euo pipefail

packages=(
  build-essential cmake g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  bison
  libimath-dev libjpeg62-turbo-dev liblapack-dev libeigen3-dev
  libopencv-dev libcgal-dev libqhull-dev libceres-dev libpcl-dev
  libegl-dev libgl-dev libglu1-mesa-dev freeglut3-dev libgl1-mesa-dri libegl-mesa0 xvfb xauth libxdamage-dev
  assimp-utils openscenegraph libassimp-dev
  libstb-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
