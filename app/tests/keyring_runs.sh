#!/bin/sh
# The runs of one data folder as a user meets them, each a process of its
# own on a private bus (libs/common/secret_store/tests/private_bus.sh): the first
# keyring, no Secret Service, a new keyring without the first one's key,
# the first keyring back, the new one keeping the unreadable files aside,
# and the first one again. Each run checks that the one before it ran.
# Usage: keyring_runs.sh TEST_BINARY
set -eu
binary=$1
bus=$(dirname "$0")/../../libs/common/secret_store/tests/private_bus.sh
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
mkdir "$runs/data" "$runs/first" "$runs/second"
run() {
    KEYRING_DATA=$2 "$bus" "$1" env XDG_DATA_HOME="$runs/data" "$binary" --gtest_filter="KeyringRuns.$3"
}
run owned "$runs/first" FirstKeyringPairsAndStores
run none "$runs/first" NoSecretServiceRefusesEverySave
run owned "$runs/second" NewKeyringReportsTheFilesAndRefusesEverySave
run owned "$runs/first" FirstKeyringBackFindsEverything
run owned "$runs/second" KeepingTheFilesAsideLetsSavesWorkAgain
run owned "$runs/first" FirstKeyringStillOpensTheFilesKeptAside
test "$(cat "$runs/data/runs/stage")" = 6
