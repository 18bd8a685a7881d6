#!/usr/bin/env bash
# The house form: clang-format (Debian 12's) for the C++ tree, Prettier for
# ui/ and e2e/. `format.sh` checks and names every file out of form;
# `format.sh --fix` rewrites them. The lint's planted cases keep their form.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
[[ ${1:-} == --fix ]] && fix=true

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' ':!testing/lint/cases.cc' ':!testing/lint/layer_cases/**')
prettier=$PWD/lint/node_modules/.bin/prettier
if $fix; then
    clang-format -i "${sources[@]}"
    (cd ui && "$prettier" --log-level warn --write .)
    (cd e2e && "$prettier" --log-level warn --write .)
else
    clang-format --dry-run --Werror "${sources[@]}"
    (cd ui && "$prettier" --log-level warn --check .)
    (cd e2e && "$prettier" --log-level warn --check .)
fi
