# Shared by the shell tests: a scratch directory ($WORK) removed at exit,
# after the steps a test adds with at_exit, and fail().
#
# fail MESSAGE counts a failure and the checks go on; `finish MESSAGE` then
# ends the test (status 1 after any failure, else MESSAGE). A test whose
# steps build on each other sets FAIL_FAST=1 before sourcing this file: the
# first failure ends it, showing the end of FAIL_LOG when that file is set.

WORK=$(mktemp -d)
EXIT_STEPS=()
at_exit() { EXIT_STEPS+=("$1"); }
run_exit_steps() {
    local step
    for step in "${EXIT_STEPS[@]}"; do eval "$step"; done
    rm -rf "$WORK"
}
trap run_exit_steps EXIT

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
    if [ "${FAIL_FAST:-0}" = 1 ]; then
        [ -n "${FAIL_LOG:-}" ] && [ -f "$FAIL_LOG" ] && tail -n 5 "$FAIL_LOG"
        exit 1
    fi
}
finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES failure(s)"
        exit 1
    fi
    echo "$1"
}
