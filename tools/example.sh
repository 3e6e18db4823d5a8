#!/usr/bin/env bash
# Builds the deliverables and runs the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
echo "Built into build/. The run program does not exist yet, so there is no example to run."
