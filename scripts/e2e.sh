#!/usr/bin/env bash
# End-to-end tests of the real application window: Xvfb + a D-Bus session,
# driven through WebKitWebDriver by the Node tests in e2e/.
#
# Each test file runs on its own. A file that fails is run once more: under
# Xvfb the web view composites through Mesa's software rasteriser, whose
# compositor thread now and then crashes the page ("session deleted because
# of page crash or hang"). A file that fails twice fails the run.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
[[ -f e2e/package.json ]] || { echo "no end-to-end tests"; exit 0; }
export KELVORA_BINARY=$PWD/$build/kelvora_hub
export KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
cd e2e
npm ci --no-audit --no-fund --silent

run_file() {
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
        node --import tsx --test --test-concurrency=1 --test-timeout=600000 "$1"
}

failed=()
for file in *.test.ts; do
    run_file "$file" || failed+=("$file")
done
for file in "${failed[@]}"; do
    echo "e2e: $file failed; running it once more"
    run_file "$file" || { echo "e2e: $file failed twice"; exit 1; }
done
