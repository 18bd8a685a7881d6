#!/usr/bin/env bash
# Runs every benchmark binary the build produced (bench_*), then the
# end-to-end benchmarks of the real window when present.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for b in "$build"/bench/bench_*; do
    [[ -x "$b" ]] && "$b"
done
if [[ -f e2e/bench.ts ]]; then
    (cd e2e && npm ci --no-audit --no-fund --silent)
    KELVORA_BINARY=$PWD/$build/kelvora_hub xvfb-run -a dbus-run-session -- node --import tsx e2e/bench.ts
fi
