#!/usr/bin/env bash
# The show in a real window on a virtual X server: the window opens at
# 640x480, a frame reaches the screen, Escape ends the show with status 0,
# and closing the window (as a window manager does) ends it the same way.
# Usage: window_e2e.sh BUILD_DIR. Exit 77 (skipped) only without Xvfb.
set -u

EXIT_TIMEOUT=${VYR_E2E_TIMEOUT:-30}   # seconds; loading the show comes first

FAIL_FAST=1
. "$(dirname "$0")/lib/live.sh"
need_xvfb
command -v xdotool >/dev/null 2>&1 || fail "xdotool is not installed"
command -v xwd >/dev/null 2>&1 || fail "xwd (x11-apps) is not installed"
CONVERT=$(command -v convert) || fail "ImageMagick convert is not installed"
PY=/usr/bin/python3
"$PY" -c 'import Xlib' 2>/dev/null || fail "python3-xlib is not installed"

start_xvfb
echo "virtual display $DISPLAY"

# Asks the window to close the way a window manager's close button does.
close_window() {
    "$PY" - "$1" <<'PYEOF'
import sys
from Xlib import X, display
from Xlib.protocol import event
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
ev = event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(ev, event_mask=X.NoEventMask)
d.flush()
PYEOF
}

# run_case NAME ACTION: start the show, wait for its window, check it, end
# it with ACTION (escape or close), and check how it ended.
run_case() {
    local name=$1 action=$2 log="$WORK/$1.err" win geom
    (cd "$BUILD" && VYR_STATS=1 SDL_AUDIODRIVER=dummy exec "$VYR" -window) 2>"$log" >/dev/null &
    VYR_PID=$!

    win=$(show_window 20)
    [ -n "$win" ] || { cat "$log"; fail "$name: no window titled Vyr appeared"; }

    geom=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
    [ "$geom" = "640x480" ] || fail "$name: window geometry is '$geom', want 640x480"
    local shot
    shot=$(xwd -id "$win" -silent | "$CONVERT" xwd:- -format '%w %h' info:) ||
        fail "$name: cannot capture the window"
    [ "$shot" = "640 480" ] || fail "$name: captured window is '$shot'"

    case $action in
        escape)
            xdotool windowfocus --sync "$win" 2>/dev/null || true
            xdotool key Escape ;;
        close) close_window "$win" || fail "$name: could not send the close request" ;;
    esac

    local waited=0
    while kill -0 "$VYR_PID" 2>/dev/null; do
        if [ "$waited" -ge $((EXIT_TIMEOUT * 10)) ]; then
            cat "$log"
            fail "$name: still running ${EXIT_TIMEOUT}s after $action"
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$VYR_PID"
    local rc=$?
    VYR_PID=""
    [ "$rc" -eq 0 ] || { cat "$log"; fail "$name: exit status $rc, want 0"; }

    local shown
    shown=$(sed -n 's/.*frames presented [0-9]*, shown \([0-9]*\).*/\1/p' "$log")
    [ -n "$shown" ] || { cat "$log"; fail "$name: no frame count on stderr"; }
    [ "$shown" -ge 1 ] || fail "$name: no frame reached the screen"
    echo "ok: $name (frames shown: $shown)"
}

run_case escape escape
run_case close close
echo "PASS"
