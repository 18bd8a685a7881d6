#!/usr/bin/env bash
# End-to-end tests of the real application window: Xvfb + a D-Bus session,
# driven through WebKitWebDriver by the Node tests in e2e/.
#
# Each test file runs on its own. A file that fails is run again, at most
# twice: under Xvfb the web view draws through Mesa's software GL, which now
# and then crashes the page ("session deleted because of page crash or
# hang"; the harness paints on the CPU to make that rare). A file that fails
# three times fails the run.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
[[ -f e2e/package.json ]] || { echo "no end-to-end tests"; exit 0; }
export KELVORA_BINARY=$PWD/$build/kelvora_hub
export KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
cd e2e
npm ci --no-audit --no-fund --silent

run_file() {
    timeout --kill-after=10 1200 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
        node --import tsx --test --test-concurrency=1 --test-timeout=600000 "$1"
}

failed=()
for file in *.test.ts; do
    run_file "$file" || failed+=("$file")
done
for file in "${failed[@]}"; do
    for attempt in 2 3; do
        echo "e2e: $file failed; attempt $attempt"
        run_file "$file" && continue 2
    done
    echo "e2e: $file failed three times"
    exit 1
done
