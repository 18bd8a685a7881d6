#!/usr/bin/env bash
# Builds the fuzz targets with AddressSanitizer and UBSan and runs each for
# FUZZ_SECONDS (default 120) or FUZZ_MAX_EXECS runs (default 10 million),
# whichever ends first, from its seeds in fuzz/corpus/<target>/.
# FUZZ_SEED repeats a run; FUZZ_TARGETS picks targets (default: all).
# Findings are saved under fuzz/findings/<target>/.
set -uo pipefail
build=${1:-build-fuzz}
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_SANITIZE=ON -DKELVORA_FUZZ=ON || exit 1
cmake --build "$build" -j "$jobs" --target kelvora_fuzzers || exit 1
targets=${FUZZ_TARGETS:-$(ls fuzz/corpus)}
seed_args=()
[[ -n "${FUZZ_SEED:-}" ]] && seed_args=(--seed "$FUZZ_SEED")
summary=()
for target in $targets; do
    "$build/fuzz/fuzz_$target" --corpus "fuzz/corpus/$target" --findings fuzz/findings \
        --seconds "${FUZZ_SECONDS:-120}" --max-execs "${FUZZ_MAX_EXECS:-10000000}" "${seed_args[@]}"
    case $? in
        0) summary+=("$target: no finding") ;;
        4) summary+=("$target: findings, see above") ;;
        *) summary+=("$target: ended by a crash or sanitizer report, see above") ;;
    esac
done
printf '%s\n' "${summary[@]}"
