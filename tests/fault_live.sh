#!/usr/bin/env bash
# The live show when its surroundings fail, and the live show itself for a
# while (under ThreadSanitizer this is the run that shows the threads share
# nothing but atomics and the frame mailbox):
#   - no display: a clear message and a non-zero status, without a window;
#   - the live show on a virtual X server with the dummy audio driver for
#     VYR_LIVE_SECONDS (default 10), ended with Escape: status 0;
#   - no audio device: the music plays silently at its own pace, so the last
#     scene still ends the show by the closing sync, on time, with status 0.
#   - the X server going away, under the show and under an error box: every
#     process of the program ends, the show with status 1.
# Usage: fault_live.sh BUILD_DIR. Exit 77 (skipped) only without Xvfb.
set -u

LIVE_SECONDS=${VYR_LIVE_SECONDS:-10}
FAIL_FAST=1
. "$(dirname "$0")/lib/live.sh"

crashed() { # STATUS LOG
    [ "$1" -ge 128 ] || [ "$1" -eq 66 ] || grep -q -E 'Sanitizer|runtime error' "$2"
}

# No display at all: neither X11 nor Wayland, nor a forced video driver.
(cd "$BUILD" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$VYR" -window) \
    >/dev/null 2>"$WORK/nodisplay.err"
rc=$?
crashed "$rc" "$WORK/nodisplay.err" && { cat "$WORK/nodisplay.err"; fail "no display: crashed (status $rc)"; }
[ "$rc" -ne 0 ] || fail "no display: status 0, want non-zero"
grep -q 'no display available' "$WORK/nodisplay.err" || { cat "$WORK/nodisplay.err"; fail "no display: no message"; }
echo "ok: no display (status $rc)"

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
    echo "SKIP: Xvfb or xdotool is not installed"
    exit 77
fi

start_xvfb
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# wait_exit SECONDS: waits for the show to end by itself; its status in rc.
wait_exit() {
    local waited=0
    while kill -0 "$VYR_PID" 2>/dev/null; do
        [ "$waited" -ge $(($1 * 10)) ] && return 1
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$VYR_PID"
    rc=$?
}

# The live show for a while, then Escape.
log="$WORK/live.err"
(cd "$BUILD" && VYR_STATS=1 SDL_AUDIODRIVER=dummy exec "$VYR" -window) 2>"$log" >/dev/null &
VYR_PID=$!
win=$(show_window 120)
[ -n "$win" ] || { cat "$log"; fail "live: no window titled Vyr appeared"; }
sleep "$LIVE_SECONDS"
kill -0 "$VYR_PID" 2>/dev/null || { cat "$log"; fail "live: the show ended before ${LIVE_SECONDS}s"; }
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key Escape
wait_exit 60 || { cat "$log"; fail "live: still running 60s after Escape"; }
VYR_PID=""
crashed "$rc" "$log" && { cat "$log"; fail "live: crashed or raced (status $rc)"; }
[ "$rc" -eq 0 ] || { cat "$log"; fail "live: status $rc, want 0"; }
shown=$(sed -n 's/.*frames presented [0-9]*, shown \([0-9]*\).*/\1/p' "$log")
[ "${shown:-0}" -ge 1 ] || { cat "$log"; fail "live: no frame reached the screen"; }
echo "ok: live show for ${LIVE_SECONDS}s (frames shown: $shown)"

# SIGINT and SIGTERM end the live show like Escape (the display shut down,
# the desktop given back) with status 128 + the signal, within a few seconds.
for sig in INT TERM; do
    log="$WORK/signal_$sig.err"
    (cd "$BUILD" && VYR_STATS=1 SDL_AUDIODRIVER=dummy exec "$VYR" -window) 2>"$log" >/dev/null &
    VYR_PID=$!
    win=$(show_window 120)
    [ -n "$win" ] || { cat "$log"; fail "SIG$sig: no window appeared"; }
    sleep 2
    kill -s "$sig" "$VYR_PID"
    wait_exit 10 || { cat "$log"; fail "live: still running 10s after SIG$sig"; }
    VYR_PID=""
    want=$((128 + $(kill -l "$sig")))
    [ "$rc" -eq "$want" ] || { cat "$log"; fail "live SIG$sig: status $rc, want $want"; }
    # The display's shutdown ran (it prints the frame counts): not a death by the signal.
    grep -q 'frames presented' "$log" || { cat "$log"; fail "live SIG$sig: ended without its shutdown"; }
    echo "ok: live show ended by SIG$sig (status $rc)"
done

# A box is shown only when stderr is not a terminal (here it never is), and
# a box never holds off a signal: the help box, then an error box (a seek
# into a scene the module cannot reach is not possible, so: no module).
mkdir -p "$WORK/nomodule"
ln -s "$BUILD/vyr.dat" "$WORK/nomodule/"
for case in help nomodule; do
    log="$WORK/box_$case.err"
    if [ "$case" = help ]; then
        (cd "$BUILD" && exec "$VYR" -help) >"$WORK/box_help.out" 2>"$log" &
    else
        # The data set is also looked for beside the program: a copy of it
        # alone in an empty folder finds no module anywhere.
        cp "$VYR" "$WORK/nomodule/vyr"
        (cd "$WORK/nomodule" && SDL_AUDIODRIVER=dummy exec ./vyr -window) >/dev/null 2>"$log" &
    fi
    VYR_PID=$!
    # The box is a window titled Vyr (a top-level one that xdotool's search
    # does not report), up once its text is on stderr or stdout.
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Vyr"' && [ -s "$log" -o "$case" = help ] && break
        kill -0 "$VYR_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$VYR_PID" 2>/dev/null || { cat "$log"; fail "$case: ended without waiting for the box"; }
    xwininfo -root -tree 2>/dev/null | grep -q '"Vyr"' || { cat "$log"; fail "$case: no box appeared"; }
    sleep 1
    kill -s TERM "$VYR_PID"
    wait_exit 10 || { cat "$log"; fail "$case: the box held off SIGTERM for 10s"; }
    VYR_PID=""
    [ "$rc" -eq 143 ] || { cat "$log"; fail "$case box: status $rc after SIGTERM, want 143"; }
    echo "ok: $case box ended by SIGTERM (status $rc)"
done
grep -q -- '-window' "$WORK/box_help.out" || fail "the help was not on stdout with the box"
grep -q 'midas sound error' "$WORK/box_nomodule.err" || fail "the error box's text was not on stderr"

# No audio device: the last scene to the closing sync, in real time. The
# scene's length in the module is measured offline first (one frame per
# second written, numbered by show frame).
mkdir -p "$WORK/last"
(cd "$BUILD" && SDL_AUDIODRIVER=dummy exec "$VYR" -frames "$WORK/last" -scene kaleidoscope -every 60) \
    >/dev/null 2>"$WORK/last.err" || { cat "$WORK/last.err"; fail "no audio: the offline run of the last scene failed"; }
frames=$(ls "$WORK/last" | grep -c '\.png$')
[ "$frames" -ge 2 ] || fail "no audio: the last scene is only $frames s long"
log="$WORK/silent.err"
start=$(date +%s.%N)
(cd "$BUILD" && VYR_STATS=1 SDL_AUDIODRIVER=vyr_no_such_device exec "$VYR" -window -scene kaleidoscope) \
    2>"$log" >/dev/null &
VYR_PID=$!
wait_exit $((frames + 120)) || { cat "$log"; fail "no audio: the show did not end by itself"; }
VYR_PID=""
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
crashed "$rc" "$log" && { cat "$log"; fail "no audio: crashed or raced (status $rc)"; }
[ "$rc" -eq 0 ] || { cat "$log"; fail "no audio: status $rc, want 0"; }
grep -q 'no audio device' "$log" || { cat "$log"; fail "no audio: no message that the music plays silently"; }
# Loading comes before the music, so the show takes at least the scene's
# length; it must not run ahead of the music.
awk -v e="$elapsed" -v f="$frames" 'BEGIN { exit !(e >= f - 2) }' ||
    fail "no audio: ended after ${elapsed}s, before the ${frames}s of music"
echo "ok: no audio device, silent last scene ended by its sync after ${elapsed}s (music ${frames}s)"

# The X server going away: under the live show, and under the error box
# (shown from a forked copy of the process). Either way every process of
# that program ends, the show with status 1 rather than an abort. Each case
# runs its own copy of the program, so its processes are told apart by
# their executable from any other test's.
copies_of() { # PROGRAM: the processes running it
    local exe
    for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$1" ] && basename "$(dirname "$exe")"
    done
}
# gone_in_10s PROGRAM WHAT: no process runs PROGRAM within 10 s; those left are killed.
gone_in_10s() {
    local left
    for _ in $(seq 100); do
        left=$(copies_of "$1")
        [ -z "$left" ] && return 0
        sleep 0.1
    done
    kill -KILL $left 2>/dev/null
    fail "$2: process(es) $(echo $left) of the program left behind"
}
# The boxes ended by SIGTERM above stay on the screen until the X server goes.
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
XVFB_PID=""
gone_in_10s "$WORK/nomodule/vyr" "X server lost under a box left by SIGTERM"
# A case that fails leaves no copy behind either (a hung box's process
# outlives the show it came from).
at_exit 'for d in "$WORK"/xloss_*; do kill -KILL $(copies_of "$d/vyr") 2>/dev/null; done'
for case in live box; do
    dir="$WORK/xloss_$case"
    mkdir -p "$dir"
    cp "$VYR" "$dir/vyr"
    ln -s "$BUILD/vyr.dat" "$dir/"
    [ "$case" = live ] && ln -s "$BUILD/state.xm" "$dir/"
    log="$WORK/xloss_$case.err"
    start_xvfb
    (cd "$dir" && SDL_AUDIODRIVER=dummy exec ./vyr -window) >/dev/null 2>"$log" &
    VYR_PID=$!
    if [ "$case" = live ]; then
        win=$(show_window 120)
        [ -n "$win" ] || { cat "$log"; fail "X server lost ($case): no window appeared"; }
        sleep 2
    else
        for _ in $(seq 300); do
            xwininfo -root -tree 2>/dev/null | grep -q '"Vyr"' && [ -s "$log" ] && break
            sleep 0.1
        done
        [ "$(copies_of "$dir/vyr" | wc -l)" -ge 2 ] || { cat "$log"; fail "X server lost ($case): no box process"; }
    fi
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    wait_exit 20 || { cat "$log"; fail "X server lost ($case): still running 20s later"; }
    VYR_PID=""
    crashed "$rc" "$log" && { cat "$log"; fail "X server lost ($case): crashed (status $rc)"; }
    [ "$case" = box ] || [ "$rc" -eq 1 ] || { cat "$log"; fail "X server lost ($case): status $rc, want 1"; }
    gone_in_10s "$dir/vyr" "X server lost ($case)"
    echo "ok: X server lost under the $case (status $rc, no process left)"
done
echo "PASS"
