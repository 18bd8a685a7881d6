#!/usr/bin/env bash
# The C++ tests built with AddressSanitizer and UBSan (scripts/sanitize-build.sh;
# nothing to do when `make test` built them already) and run there.
set -euo pipefail
build=${1:-build-asan}
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
./scripts/sanitize-build.sh "$build" "$jobs"
source scripts/sanitizer-env.sh
# The kill tests (named "Kill…") check what a killed writer leaves on disk,
# which the sanitizers do not change; under them each round's forked writer
# runs about twenty times slower. They run in the release build's CTest.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -E Kill
