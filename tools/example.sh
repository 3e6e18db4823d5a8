#!/usr/bin/env bash
# Builds `run` and the step library `pixworks`, then runs the bundled example:
# eight numbered PPM frames (examples/images) are read, turned into camera-style
# YUYV video and written back as numbered JPEG files.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target run pixworks >/dev/null

config=examples/images.cfg
output=build/example/images.rec
mkdir -p "$(dirname "$output")"
echo "== build/run/run -c $config -out $output"
status=0
build/run/run -c "$config" -out "$output" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run failed with exit status $status" >&2
  exit "$status"
fi
echo "Images: build/example/image0000.jpg to image0007.jpg"
echo "Items:  $output ($(stat -c %s "$output") bytes: the stream header, one record per frame, the end item)"
