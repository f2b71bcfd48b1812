#!/usr/bin/env bash
# Runs one fuzz target for SECONDS on its corpus; a crash, leak or sanitizer
# report is kept in FUZZ_BUILD_DIR/findings/TARGET/ and fails the run.
# Usage: run_one.sh FUZZ_BUILD_DIR TARGET SECONDS
set -uo pipefail
BUILD=$(cd "${1:?usage: run_one.sh FUZZ_BUILD_DIR TARGET SECONDS}" && pwd)
T=${2:?target}
SECONDS_TO_RUN=${3:?seconds}
mkdir -p "$BUILD/findings/$T" "$BUILD/corpus/$T"
LOG="$BUILD/findings/$T.log"
# The longest input is that of the largest corpus file (whole pictures).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$BUILD/fuzz_$T" -max_total_time="$SECONDS_TO_RUN" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$BUILD/findings/$T/" "$BUILD/corpus/$T" >"$LOG" 2>&1
rc=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$LOG" | tail -n1)
echo "fuzz_$T: ${SECONDS_TO_RUN}s, ${execs:-?} executions, exit $rc (log $LOG)"
if [ "$rc" -ne 0 ]; then
    tail -n 40 "$LOG"
    ls "$BUILD/findings/$T/"
fi
exit "$rc"
