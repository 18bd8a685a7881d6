#!/usr/bin/env bash
# Runs every benchmark binary the build produced (bench_*), then the
# end-to-end benchmarks of the real window when present (the LAN scan one
# needs root for its network namespaces). Each prints its figures beside a
# reference measured in the same run, and their ratio; each window runs on a
# session bus of its own with an unlocked keyring.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for b in "$build"/bench/bench_*; do
    [[ -x "$b" ]] && "$b"
done
if [[ -f e2e/bench.ts ]]; then
    export KELVORA_BINARY=$PWD/$build/kelvora_hub KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
    cd e2e
    npm ci --no-audit --no-fund --silent
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx bench.ts
    # The LAN scan bench makes network namespaces and runs its own window in one.
    node --import tsx bench-lan-scan.ts
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx bench-gcode.ts
    node --import tsx bench-layers.ts
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx bench-miniature.ts
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx bench-chart.ts
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx bench-scene.ts
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx bench-workshop.ts
fi
