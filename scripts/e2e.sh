#!/usr/bin/env bash
# End-to-end tests of the real application window: Xvfb + a D-Bus session,
# driven through WebKitWebDriver by the Node tests in e2e/.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
[[ -f e2e/package.json ]] || { echo "no end-to-end tests"; exit 0; }
export KELVORA_BINARY=$PWD/$build/kelvora_hub
export KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
cd e2e
npm ci --no-audit --no-fund --silent
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    node --import tsx --test --test-concurrency=1 --test-timeout=600000 *.test.ts
