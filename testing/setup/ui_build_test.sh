#!/usr/bin/env bash
# The interface's build talks to the user in no warnings: not the CSS
# optimiser's, not the bundler's (a chunk over 500 kB among them).
# Builds into a folder of its own, leaving ui/dist alone.
# Usage: ui_build_test.sh <source folder>
set -euo pipefail
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$top/ui"
if ! npm run --silent build -- --outDir "$work/dist" --emptyOutDir > "$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: the interface's build failed"
    exit 1
fi
if grep -qiE 'warn|\(!\)' "$work/log"; then
    cat "$work/log"
    echo "FAIL: the interface's build warns: $(grep -iE 'warn|\(!\)' "$work/log" | head -1)"
    exit 1
fi
echo "the interface builds without a warning: ok"
