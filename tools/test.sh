#!/usr/bin/env bash
# Builds the tree and passes every test: the plain build runs the whole suite,
# an AddressSanitizer/UBSan build reruns the unit tests and the chain fuzzer's
# seeded batch, a ThreadSanitizer build reruns the stress tests and the chain
# fuzzer's multi-stage batch, and a clang build runs the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)

configure() {  # configure <dir> [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
build() {  # build <dir> [cmake options...]
  configure "$@"
  cmake --build "$1" -j "$jobs" >/dev/null
}
# build_labels <dir> <label...> -- [cmake options...]: only the programs of the
# tests with these labels (tests/CMakeLists.txt makes a target per label), one
# target at a time so that each builds in parallel.
build_labels() {
  local dir=$1; shift
  local labels=()
  while [ "$1" != "--" ]; do labels+=("$1"); shift; done
  shift
  configure "$dir" "$@"
  for label in "${labels[@]}"; do
    cmake --build "$dir" -j "$jobs" --target "tests_$label" >/dev/null
  done
}

echo "== plain build: all tests"
build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests and the chain fuzzer's batch"
build_labels build-asan unit chain_run -- -DSANITIZE=address,undefined -DBUILD_BENCH=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|chain_run'

echo "== ThreadSanitizer: stress tests and the chain fuzzer's multi-stage batch"
build_labels build-tsan stress chain_threads -- -DSANITIZE=thread -DBUILD_BENCH=OFF
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L 'stress|chain_threads' --no-tests=ignore

echo "== libFuzzer: short runs from the seed corpora"
configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFUZZ=ON -DBUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_all >/dev/null
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz --no-tests=ignore
