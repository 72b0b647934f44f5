#!/bin/sh
# SPDX-License-Identifier: MIT
# A missed target is told, not failed: the benchmark ends with status 0
# whatever its figures, and with --check with status 1 exactly when it says
# that a target was missed. On a tiny directory, run once, either may happen.
#   benchmark_status.sh FILVANE_BENCH
set -u
bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$bench" --entries 50 --repeat 1 --data "$work/data" >"$work/plain" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  echo "without --check the benchmark ended with status $status:"; tail -5 "$work/plain"; exit 1
fi
status=0
"$bench" --entries 50 --repeat 1 --data "$work/data" --check >"$work/checked" 2>&1 || status=$?
verdict=$(tail -1 "$work/checked")
case "$status:$verdict" in
  "0:all targets met"|"1:some targets missed") echo "status $status: $verdict" ;;
  *) echo "with --check the benchmark ended with status $status after '$verdict'"; exit 1 ;;
esac
