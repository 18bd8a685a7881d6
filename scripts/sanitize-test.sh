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
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
