#!/usr/bin/env bash
# Installs the packages of the current folder's package-lock.json unless
# node_modules already holds them: `npm ci` wipes node_modules first, which
# would pull the files from under another run of the same checkout.
set -euo pipefail
[[ node_modules/.package-lock.json -nt package-lock.json ]] && exit 0
npm ci --no-audit --no-fund --silent
