#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UBSan in their own build
# folder (the test binaries only, not the application); the embedded web
# interface is the ui/dist that `make ui` left.
set -euo pipefail
build=${1:-build-asan}
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=ON
cmake --build "$build" -j "$jobs" --target kelvora_tests
