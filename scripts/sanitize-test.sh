#!/usr/bin/env bash
# The C++ tests built with AddressSanitizer and UBSan in their own build
# folder and run there. Builds the test binaries only, not the application;
# the embedded web interface is the ui/dist that `make ui` left.
set -euo pipefail
build=${1:-build-asan}
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=ON
cmake --build "$build" -j "$jobs" --target kelvora_tests
# The kill tests (named "Kill…") check what a killed writer leaves on disk,
# which the sanitizers do not change; under them each round's forked writer
# runs about twenty times slower. They run in the release build's CTest.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -E Kill
