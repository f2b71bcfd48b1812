# Shared by the live-show tests: the show ($VYR_PID) and a private virtual X
# server, both ended at exit. Sources common.sh (scratch directory, fail).

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Every live-show test gets the build directory as its one argument and runs
# the vyr built there.
BUILD=$(cd "${1:?usage: $(basename "$0") BUILD_DIR}" && pwd) || exit 1
VYR="$BUILD/vyr"
[ -x "$VYR" ] || fail "$VYR not built"

# need_xvfb: without a virtual X server the test is skipped (77); the other
# tools it needs, make test installs.
need_xvfb() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "SKIP: Xvfb is not installed"
        exit 77
    fi
}

XVFB_PID=""
VYR_PID=""
at_exit '[ -n "$VYR_PID" ] && kill "$VYR_PID" 2>/dev/null'
at_exit '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null'

# show_window SECONDS: the window titled Vyr of the show just started
# ($VYR_PID), waited for at most SECONDS. Matched by process as well as by
# name: a show that has just ended can leave its window behind for a moment,
# until the X server has seen the connection go. Only a mapped window counts
# (the show may make and drop windows before it maps its own), and a search
# that dies on a window vanishing under it is simply asked again.
show_window() {
    local deadline=$((SECONDS + $1)) found
    while :; do
        found=$(xdotool search --onlyvisible --all --pid "$VYR_PID" --name '^Vyr$' 2>/dev/null | head -n1)
        if [ -n "$found" ] || [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$VYR_PID" 2>/dev/null; then
            echo "$found"
            return
        fi
        sleep 0.1
    done
}

# start_xvfb [WxH]: Xvfb picks a free display number and writes it once it
# accepts clients; DISPLAY is exported. The screen is 1024x768 unless given.
# -noreset: by default the server starts over each time its last client
# leaves (one show ended, the next not yet connected, a probe just gone), and
# a show connecting in that moment finds no display.
start_xvfb() {
    rm -f "$WORK/display"
    Xvfb -displayfd 5 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 5>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(head -n1 "$WORK/display")"
}
