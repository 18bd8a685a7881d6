#!/usr/bin/env bash
# End-to-end tests of the real application window: Xvfb + a D-Bus session,
# driven through WebKitWebDriver by the Node tests in e2e/.
#
# Each test file runs on its own display and session bus; E2E_LANES files run
# side by side (the files keep to their own loopback addresses and network
# namespaces). A file that fails is run again, alone, at most twice: under
# Xvfb the web view draws through Mesa's software GL, which now and then
# crashes the page ("session deleted because of page crash or hang"; the
# harness paints on the CPU to make that rare). A file that fails three times
# fails the run.
set -euo pipefail
build=${1:-build}
lanes=${E2E_LANES:-2}
cd "$(dirname "$0")/.."
[[ -f e2e/package.json ]] || { echo "no end-to-end tests"; exit 0; }
export KELVORA_BINARY=$PWD/$build/kelvora_hub
export KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
cd e2e
npm ci --no-audit --no-fund --silent

# run_file FILE LANE: each lane looks for free X displays from its own base number.
run_file() {
    timeout --kill-after=10 1200 xvfb-run -a -n $((100 + 100 * $2)) -s "-screen 0 1920x1080x24" dbus-run-session -- \
        node --import tsx --test --test-concurrency=1 --test-timeout=600000 "$1"
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
files=(*.test.ts)
# Lane N runs every lanes-th file from N on, one after the other, and lists the files that failed.
for ((lane = 0; lane < lanes; lane++)); do
    (
        for ((i = lane; i < ${#files[@]}; i += lanes)); do
            run_file "${files[i]}" "$lane" || echo "${files[i]}" >> "$out/failed.$lane"
        done
    ) > "$out/lane.$lane.log" 2>&1 &
done
wait
failed=()
for ((lane = 0; lane < lanes; lane++)); do
    cat "$out/lane.$lane.log"
    [[ -f "$out/failed.$lane" ]] && mapfile -t -O "${#failed[@]}" failed < "$out/failed.$lane"
done
for file in "${failed[@]}"; do
    for attempt in 2 3; do
        echo "e2e: $file failed; attempt $attempt"
        run_file "$file" 0 && continue 2
    done
    echo "e2e: $file failed three times"
    exit 1
done
