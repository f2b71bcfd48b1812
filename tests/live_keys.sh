#!/usr/bin/env bash
# The keys of the live show in a window on a virtual X server, started from
# a working directory without the data set: Space pauses (two pictures a
# second apart are equal) and resumes (they differ); F12 saves the picture
# shown, named by the show time; Page Down goes to the next scene (the saved
# picture's time falls in it) and Right 10 seconds on, Left back; q ends the
# show with status 0. With -loop the show starts again after its end.
# Usage: live_keys.sh BUILD_DIR. Exit 77 (skipped) only without Xvfb.
set -u

FAIL_FAST=1
. "$(dirname "$0")/lib/live.sh"
need_xvfb
FAIL_LOG="$WORK/err"
command -v xdotool >/dev/null 2>&1 || fail "xdotool is not installed"
command -v xwd >/dev/null 2>&1 || fail "xwd (x11-apps) is not installed"
command -v convert >/dev/null 2>&1 || fail "ImageMagick convert is not installed"

start_xvfb

# -paced keeps the show from taking a whole core from the other tests.
(cd "$WORK" && SDL_AUDIODRIVER=dummy exec "$VYR" -window -paced) 2>"$WORK/err" >/dev/null &
VYR_PID=$!
win=$(show_window 60)
[ -n "$win" ] || fail "no window titled Vyr appeared"

shot() { xwd -id "$win" -silent | convert xwd:- -depth 8 rgb:- | md5sum | cut -d' ' -f1; }
key() { xdotool key --window "$win" "$1"; }

# The show runs once the picture moves (the loading picture stands still).
moving=""
for _ in $(seq 120); do
    a=$(shot); sleep 0.5; b=$(shot)
    [ "$a" != "$b" ] && { moving=1; break; }
done
[ -n "$moving" ] || fail "the picture never moved"

key space
sleep 0.7
a=$(shot); sleep 1; b=$(shot)
[ "$a" = "$b" ] || fail "paused, yet the picture changed within a second"
key space
sleep 0.7
a=$(shot); sleep 1; b=$(shot)
[ "$a" != "$b" ] || fail "resumed, yet the picture stood still for a second"

# F12, then the show time of the saved picture (from its name, said on stderr).
saved_time() {
    local before
    before=$(grep -c 'saved vyr-' "$WORK/err")
    key F12
    for _ in $(seq 600); do
        [ "$(grep -c 'saved vyr-' "$WORK/err")" -gt "$before" ] && break
        sleep 0.1
    done
    local name
    name=$(grep -o 'saved vyr-[0-9.]*\.png' "$WORK/err" | tail -n 1 | cut -d' ' -f2)
    [ "$(grep -c 'saved vyr-' "$WORK/err")" -gt "$before" ] || fail "F12 saved nothing"
    [ -s "$WORK/$name" ] || fail "F12 said $name but it is not in the working directory"
    [ "$(convert "$WORK/$name" -format '%w %h' info:)" = "640 360" ] || fail "$name is not the 640 x 360 view"
    echo "$name" | sed 's/^vyr-0*\([0-9][0-9]*\.[0-9]*\)\.png$/\1/'
}
between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

t0=$(saved_time) || exit 1
# The first scene runs until 23.03 s; the hangar follows it.
between "$t0" 0 23.0 || fail "first picture at $t0 s, not in the opening scene"
before=$(shot)
key Next
t1=$(saved_time) || exit 1
between "$t1" 23.0 30 || fail "after Page Down the picture is at $t1 s, not in the next scene (from 23.03 s)"
[ "$(shot)" != "$before" ] || fail "Page Down left the picture as it was"
key Right
t2=$(saved_time) || exit 1
between "$(awk -v a="$t2" -v b="$t1" 'BEGIN { print a - b }')" 9 14 ||
    fail "Right went from $t1 s to $t2 s, not about 10 s on"
key Left
t3=$(saved_time) || exit 1
between "$(awk -v a="$t2" -v b="$t3" 'BEGIN { print a - b }')" 6 11 ||
    fail "Left went from $t2 s to $t3 s, not about 10 s back"

key q
for _ in $(seq 300); do
    kill -0 "$VYR_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$VYR_PID" 2>/dev/null && fail "still running 30 s after q"
wait "$VYR_PID"
rc=$?
VYR_PID=""
[ "$rc" -eq 0 ] || fail "q ended the show with status $rc"

# -loop: started two seconds before the closing sync, the show ends and starts
# again instead of exiting; q then ends it.
: >"$WORK/err"
(cd "$WORK" && SDL_AUDIODRIVER=dummy exec "$VYR" -window -paced -loop -seek 234) 2>"$WORK/err" >/dev/null &
VYR_PID=$!
win=$(show_window 60)
[ -n "$win" ] || fail "-loop: no window titled Vyr appeared"
t=""
for _ in $(seq 90); do
    sleep 1
    kill -0 "$VYR_PID" 2>/dev/null || fail "-loop: the show ended instead of starting again"
    t=$(saved_time) || exit 1
    between "$t" 0 200 && break
done
between "$t" 0 200 || fail "-loop: still at $t s, the show did not start again"
key q
for _ in $(seq 300); do
    kill -0 "$VYR_PID" 2>/dev/null || break
    sleep 0.1
done
wait "$VYR_PID"
rc=$?
VYR_PID=""
[ "$rc" -eq 0 ] || fail "-loop: q ended the show with status $rc"
echo "PASS (pictures at $t0, $t1, $t2, $t3 s; looped to $t s)"
