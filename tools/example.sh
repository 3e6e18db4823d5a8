#!/usr/bin/env bash
# From images to a coloured mesh: installs what the build needs, builds `run`
# and the step libraries, then runs the bundled scan (40 numbered JPEG
# pictures in examples/scan) through examples/scan.cfg, which reconstructs
# the cameras and a coloured point cloud and records the stream, and meshes
# that recording through examples/mesh.cfg. Both run from the top of the
# tree: the recording names the pictures by the paths the first run read.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target run pixworks gpuworks >/dev/null

out=build/example
mkdir -p "$out"
# Without a display the GPU steps render on Mesa's software rasteriser.
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}

# The count of an element ("vertex", "face") in a PLY header; 0 without one.
ply_count() {
  sed -n "/^end_header/q;s/^element $2 \([0-9]*\).*/\1/p" "$1" | head -n 1 | grep . || echo 0
}

# Runs `run` with its arguments, its output kept in a log beside the files.
run_logged() {
  local log=$1
  shift
  echo "== build/run/run $*"
  local status=0
  build/run/run "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 5 "$log" >&2
    echo "run failed with exit status $status (whole output: $log)" >&2
    exit "$status"
  fi
}

run_logged "$out/scan.log" -c examples/scan.cfg -export "$out/scan.ply" -out "$out/scan.rec"
echo "Cloud:     $out/scan.ply ($(ply_count "$out/scan.ply" vertex) coloured points)"
echo "Recording: $out/scan.rec ($(stat -c %s "$out/scan.rec") bytes: header, frames, progress, the cloud, the end item)"
echo "Status:    $(grep -a ' mess$' "$out/scan.log" | tail -n 1 | sed 's/^ *//;s/ *mess$//')"

run_logged "$out/mesh.log" -c examples/mesh.cfg -in "$out/scan.rec" -export "$out/mesh.ply"
echo "Mesh:      $out/mesh.ply ($(ply_count "$out/mesh.ply" vertex) vertices, $(ply_count "$out/mesh.ply" face) coloured triangles)"
