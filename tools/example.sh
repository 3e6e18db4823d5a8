#!/usr/bin/env bash
# Builds `run` and the test step library, then runs the bundled example
# configuration and says where its output went.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target run teststeps >/dev/null

config=examples/three_stages.txt
output=build/example/three_stages.rec
mkdir -p "$(dirname "$output")"
echo "== build/run/run -c $config -out $output"
status=0
build/run/run -c "$config" -out "$output" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run failed with exit status $status" >&2
  exit "$status"
fi
echo "Output: $output ($(stat -c %s "$output") bytes of item records: the merged stream headers," \
     "every frame twice with its pixels inline, and the end item)"
