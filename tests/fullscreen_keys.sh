#!/usr/bin/env bash
# Fullscreen on a 1280 x 720 virtual screen with a window manager: started
# fullscreen, the loading picture fills the screen whole; in a window, F11
# makes the window cover the screen with the 640 x 360 view scaled x2 (no
# black bars of the 4:3 buffer), F11 again gives the window back, and
# Alt+Return does the same.
# Usage: fullscreen_keys.sh BUILD_DIR. Exit 77 (skipped) only without Xvfb.
set -u

FAIL_FAST=1
. "$(dirname "$0")/lib/live.sh"
need_xvfb
FAIL_LOG="$WORK/err"
for tool in xdotool xwd convert compare openbox xprop; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (make test installs it)"
done

start_xvfb 1280x720

# Fullscreen is the window manager's work: it must be up before the show.
openbox --sm-disable >"$WORK/wm.log" 2>&1 &
WM_PID=$!
at_exit 'kill "$WM_PID" 2>/dev/null'
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    fail "the window manager did not start: $(tail -n 3 "$WORK/wm.log")"

root_shot() { xwd -root -silent | convert xwd:- -depth 8 "$1"; }
# Pixels of two pictures of the same size that differ by more than the
# colour conversions of the way to the screen allow.
differing() { compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
geometry() { xdotool getwindowgeometry "$1" | awk '/Position/ { p = $2 } /Geometry/ { g = $2 } END { print p, g }'; }
fullscreen_state() { xprop -id "$win" _NET_WM_STATE | grep -c _NET_WM_STATE_FULLSCREEN; }
# wait_window GEOMETRY FULL WHAT: until the window has GEOMETRY ("X,Y WxH", or
# "WxH" alone) and the window manager's fullscreen state is FULL (1 or 0).
# The program hears of the state after the window has its new size: a key
# pressed in between would find it still in the old state.
wait_window() {
    local want=$1 full=$2 got=""
    for _ in $(seq 100); do
        got=$(geometry "$win")
        [ "$got" = "$want" ] || [ "${got#* }" = "$want" ] && [ "$(fullscreen_state)" = "$full" ] && {
            sleep 0.5
            return 0
        }
        sleep 0.1
    done
    fail "$3: the window is at $got (fullscreen state $(fullscreen_state)), not $want ($full)"
}
stop_show() {
    xdotool key --window "$win" q
    for _ in $(seq 300); do
        kill -0 "$VYR_PID" 2>/dev/null || break
        sleep 0.1
    done
    wait "$VYR_PID"
    local rc=$?
    VYR_PID=""
    [ "$rc" -eq 0 ] || fail "q ended the show with status $rc"
}

# 1. Started fullscreen far into the show, the loading picture stays up
# while the show is brought up to that point: it fills the screen whole.
"$BUILD/vyrdata" png "$BUILD/vyr.dat" 'lod\startup.vqi' "$WORK/startup.png" >/dev/null ||
    fail "cannot read the loading picture from the archive"
convert "$WORK/startup.png" -filter point -resize 1280x720 "$WORK/loading-x2.png"
(cd "$WORK" && SDL_AUDIODRIVER=dummy exec "$VYR" -paced -scene kaleidoscope) 2>"$WORK/err" >/dev/null &
VYR_PID=$!
win=$(show_window 60)
[ -n "$win" ] || fail "no window titled Vyr appeared"
best=""
for _ in $(seq 100); do
    root_shot "$WORK/screen.png"
    n=$(differing "$WORK/screen.png" "$WORK/loading-x2.png")
    [ -z "$best" ] || [ "$n" -lt "$best" ] && best=$n
    [ "$n" -eq 0 ] && break
    sleep 0.1
done
[ "$best" = 0 ] || fail "fullscreen never showed the whole loading picture scaled x2 ($best pixels off at best)"
[ "$(geometry "$win")" = "0,0 1280x720" ] || fail "started fullscreen, the window is at $(geometry "$win")"
stop_show

# 2. In a window (the -scale asked for cut to what fits): F11 and Alt+Return, each on and off again, on a paused
# picture (Space) so the screen can be compared with the picture F12 saves.
: >"$WORK/err"
(cd "$WORK" && SDL_AUDIODRIVER=dummy exec "$VYR" -window -scale 4 -paced -scene psycho) 2>"$WORK/err" >/dev/null &
VYR_PID=$!
win=$(show_window 60)
[ -n "$win" ] || fail "no window titled Vyr appeared"
wait_window 640x480 0 "the window at start"
window=$(geometry "$win")
# -scale 4 (2560 x 1920) does not fit the screen: cut to 1, and said.
[ "${window#* }" = "640x480" ] || fail "-scale 4 opened a window of ${window#* }, not 640x480"
grep -q -- '-scale 4 makes a 2560x1920 window, larger than the desktop (1280x720); using 1' "$WORK/err" ||
    fail "-scale 4 was cut to fit without saying so"
# The show runs once the picture moves (the loading picture stands still).
moving=""
for _ in $(seq 120); do
    a=$(xwd -id "$win" -silent | md5sum); sleep 0.5; b=$(xwd -id "$win" -silent | md5sum)
    [ "$a" != "$b" ] && { moving=1; break; }
done
[ -n "$moving" ] || fail "the picture never moved"
xdotool key --window "$win" space
sleep 0.5
xdotool key --window "$win" F12
for _ in $(seq 100); do
    grep -q 'saved vyr-' "$WORK/err" && break
    sleep 0.1
done
saved=$(grep -o 'saved vyr-[0-9.]*\.png' "$WORK/err" | head -n 1 | cut -d' ' -f2)
[ -n "$saved" ] && [ -s "$WORK/$saved" ] || fail "F12 saved no picture"
convert "$WORK/$saved" -filter point -resize 1280x720 "$WORK/view-x2.png"

for toggle in F11 alt+Return; do
    xdotool key --window "$win" "$toggle"
    wait_window "0,0 1280x720" 1 "$toggle"
    n=""
    for _ in $(seq 50); do
        root_shot "$WORK/screen.png"
        n=$(differing "$WORK/screen.png" "$WORK/view-x2.png")
        [ "$n" -eq 0 ] && break
        sleep 0.1
    done
    [ "$n" -eq 0 ] || fail "$toggle: the screen is not the 640 x 360 view scaled x2 ($n pixels differ)"
    xdotool key --window "$win" "$toggle"
    wait_window 640x480 0 "$toggle again"
done
stop_show
echo "PASS (loading picture whole in fullscreen; F11 and Alt+Return on and off)"
