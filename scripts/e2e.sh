#!/usr/bin/env bash
# End-to-end tests of the real application window: Xvfb + a D-Bus session,
# driven through WebKitWebDriver by the Node tests in e2e/tests/<area>/.
#
# Each test file runs on its own display and session bus; E2E_LANES files run
# side by side (the files keep to their own loopback addresses and network
# namespaces), one lane per two cores by default and two at the least: a
# lane mostly waits on the application's own timers, so two lanes on two
# cores finish in about 70 % of one lane's time. A failed file is run again,
# alone, only when its web process crashed: under Xvfb the web view draws
# through Mesa's software GL, which now and then crashes the page ("session
# deleted because of page crash or hang"). Any other failure fails the run.
set -euo pipefail
build=${1:-build}
lanes=${E2E_LANES:-$(($(nproc) / 2))}
((lanes >= 2)) || lanes=2
cd "$(dirname "$0")/.."
[[ -f e2e/package.json ]] || { echo "no end-to-end tests"; exit 0; }
export KELVORA_BINARY=$PWD/$build/kelvora_hub
export KELVORA_E2E_BINARY=$PWD/$build/kelvora_hub_e2e
cd e2e
../scripts/npm-ci.sh
# The tests and the fakes they start run as TypeScript with the types
# stripped: their types are checked here, before any window opens.
npx tsc -p .

crash='session deleted because of page crash or hang'

# crashed_only LOG: every test of the file that failed failed on the web
# process crash (tests cancelled with their suite and suite summaries aside).
crashed_only() {
    local errors
    errors=$(grep -E "^ *error: " "$1" | grep -v -E "cancelled|subtests? failed" || true)
    [[ -n "$errors" ]] && ! grep -q -v -F "$crash" <<< "$errors"
}

# run_file FILE LANE LOG: each lane looks for free X displays from its own base number.
run_file() {
    timeout --kill-after=10 1200 xvfb-run -a -n $((100 + 100 * $2)) -s "-screen 0 1920x1080x24" dbus-run-session -- \
        node --import tsx --test --test-concurrency=1 --test-timeout=600000 "$1" > "$3" 2>&1
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
files=(tests/*/*.test.ts)
# A file's claim and log sit under its own path in $out.
for file in "${files[@]}"; do mkdir -p "$out/${file%/*}"; done
started=$SECONDS
# Each lane takes the next file nobody has claimed (mkdir is the atomic
# claim), so a lane that drew short files takes more of them; a file's log
# is shown when it ends, and its name is listed when it failed.
for ((lane = 0; lane < lanes; lane++)); do
    (
        for file in "${files[@]}"; do
            mkdir "$out/$file.claimed" 2> /dev/null || continue
            run_file "$file" "$lane" "$out/$file.log" || echo "$file" >> "$out/failed"
            cat "$out/$file.log"
            echo "e2e: $file done at $((SECONDS - started)) s"
        done
    ) &
done
wait

failed=()
[[ -f "$out/failed" ]] && mapfile -t failed < "$out/failed"
retried=()
broken=()
for file in "${failed[@]}"; do
    if ! crashed_only "$out/$file.log"; then
        broken+=("$file")
        continue
    fi
    retried+=("$file ($(grep -m1 -E "^ *not ok" "$out/$file.log" | sed 's/^ *//'))")
    for attempt in 2 3; do
        echo "e2e: $file: the web process crashed; attempt $attempt"
        if run_file "$file" 0 "$out/$file.log"; then
            cat "$out/$file.log"
            continue 2
        fi
        cat "$out/$file.log"
        crashed_only "$out/$file.log" || break
    done
    broken+=("$file")
done

summary="e2e: ${#files[@]} files, ${#retried[@]} retried"
((${#retried[@]})) && summary+=": $(IFS=';'; echo "${retried[*]}")"
echo "$summary"
if ((${#broken[@]})); then
    echo "e2e: failed: ${broken[*]}"
    exit 1
fi
