#!/usr/bin/env bash
# Runs every benchmark binary the build produced (bench_*), then the
# end-to-end benchmarks of the real window when present (the LAN scan one
# needs root for its network namespaces). Each prints its figures beside a
# reference measured in the same run, and their ratio; each window runs on a
# session bus of its own with an unlocked keyring. BENCH=<name> runs the one
# window benchmark e2e/bench/bench-<name>.ts alone (BENCH=ipc for e2e/bench/bench.ts).
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [[ -z "${BENCH:-}" ]]; then
    for b in "$build"/bench/bench_*; do
        [[ -x "$b" ]] && "$b"
    done
fi
[[ -f e2e/bench/bench.ts ]] || exit 0
export KELVORA_BINARY=$PWD/$build/kelvora_hub KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
cd e2e
../scripts/npm-ci.sh
# The LAN scan bench makes network namespaces and runs its own window in one;
# the layers bench needs no window.
window() { xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --import tsx "$1"; }
headless() { node --import tsx "$1"; }
benches=(window:bench.ts headless:bench-lan-scan.ts window:bench-gcode.ts headless:bench-layers.ts window:bench-miniature.ts
    window:bench-chart.ts window:bench-scene.ts window:bench-workshop.ts window:bench-memory.ts window:bench-page-cpu.ts)
ran=0
for entry in "${benches[@]}"; do
    file=${entry#*:}
    name=${file#bench-}
    name=${name%.ts}
    [[ $file == bench.ts ]] && name=ipc
    [[ -n "${BENCH:-}" && $BENCH != "$name" ]] && continue
    "${entry%%:*}" "bench/$file"
    ran=1
done
if [[ $ran == 0 ]]; then
    echo "no window benchmark named ${BENCH}" >&2
    exit 1
fi
