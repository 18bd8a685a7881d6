#!/usr/bin/env bash
# Runs a command and prints how long it took: `timed.sh NAME COMMAND...`.
# The phases of `make test` print their times this way.
set -uo pipefail
name=$1
shift
started=$SECONDS
"$@"
status=$?
echo "time: $name $((SECONDS - started)) s"
exit $status
