# Shared by the live-show tests: the show ($VYR_PID) and a private virtual X
# server, both ended at exit. Sources common.sh (scratch directory, fail).

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

XVFB_PID=""
VYR_PID=""
at_exit '[ -n "$VYR_PID" ] && kill "$VYR_PID" 2>/dev/null'
at_exit '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null'

# start_xvfb [WxH]: Xvfb picks a free display number and writes it once it
# accepts clients; DISPLAY is exported. The screen is 1024x768 unless given.
start_xvfb() {
    Xvfb -displayfd 5 -screen 0 "${1:-1024x768}x24" -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(head -n1 "$WORK/display")"
}
