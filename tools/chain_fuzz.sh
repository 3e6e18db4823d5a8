#!/usr/bin/env bash
# Long runs of the chain fuzzer (tests/e2e/chain_fuzz) against the
# AddressSanitizer + UBSan build:
#   tools/chain_fuzz.sh [--minutes M] [--seed S] [--build DIR] [--jobs J] [other chain_fuzz options]
# Configures DIR (default build-asan) when it is new, builds the fuzzer and
# what it runs, and runs M minutes (default 30) of cases from seed S (default:
# from the clock). Each finding is shrunk into a directory of its own under
# DIR/chain_fuzz_findings, which reruns with its rerun.sh. Exit status 0
# without a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=30
build=build-asan
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined -DBUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${BUILD_JOBS:-6}" --target chain_fuzz_cli >/dev/null
exec "$build/tests/e2e/chain_fuzz/chain_fuzz" --minutes "$minutes" --out "$PWD/$build/chain_fuzz_findings" \
  --work "$PWD/$build/chain_fuzz_work" "${args[@]}"
