#!/usr/bin/env bash
# The command line of the show, run as a user would: help without a display,
# an unknown scene name, PNG frames (whole buffer and cropped view), a short
# capture with sound, and the benchmark table. Gets the build directory as $1.
set -u

build=${1:?usage: app_cli.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
cd "$build" || exit 1
vyr=./vyr
[ -x "$vyr" ] || { echo "no vyr program in $build"; exit 1; }
[ -r vyr.dat ] && [ -r state.xm ] || { echo "the data set is missing from $build"; exit 1; }

. "$here/lib/common.sh"
skipped=0

headless() {
    # A hung run (ffmpeg and the show waiting for each other) fails instead of stalling.
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy timeout 300 "$@"
}

scenes="intro hangar fog credits psycho twist title bump mandala mirror shadow portrait greetings flex
warpout kaleidoscope"

# --- Help: on stdout, exit 0, every option listed, also with no display. -----
for spelling in -help help /? -h H --HELP; do
    out=$(headless "$vyr" "$spelling" 2>"$WORK/help.err")
    rc=$?
    [ $rc -eq 0 ] || fail "help ($spelling) exited with $rc: $(cat "$WORK/help.err")"
    for option in -window -scale -sharp -smooth -paced -latency -loop -seek -scene -capture -frames -every -crop -size -lossless -crf -until -bench -count -threads -help; do
        grep -q -- "$option\b" <<<"$out" || fail "help ($spelling) does not mention $option"
    done
done

# --- make run builds what it runs (vyr, vyrdata, the data set), never the
# test programs: every build step it plans names its targets. --------------
src=$(cd "$here/.." && pwd)
if command -v make >/dev/null; then
    plan=$(make -s -n -C "$src" run BUILD="$PWD" 2>&1 | grep -E '^cmake --build')
    [ -n "$plan" ] || fail "make -n run plans no build step: $(make -s -n -C "$src" run BUILD="$PWD" 2>&1 | head -n 3)"
    while read -r step; do
        [ -z "$step" ] && continue
        grep -q -- '--target vyr vyrdata dataset$' <<<"$step" || fail "make run builds more than the show: $step"
    done <<<"$plan"
fi

# --- Command lines and what they answer: status, then a line the output
# must contain (stdout and stderr together), then the arguments. Live runs
# here have no display, so a command line that is accepted ends with 1. -----
while IFS='|' read -r want message args; do
    [ -n "$want" ] || continue
    args=${args//@/$WORK}
    # shellcheck disable=SC2086
    headless "$vyr" $args >"$WORK/case.out" 2>&1 </dev/null
    rc=$?
    [ "$rc" -eq "$want" ] || fail "vyr $args: status $rc, want $want: $(head -n 3 "$WORK/case.out")"
    grep -qF -- "$message" "$WORK/case.out" || fail "vyr $args: no \"$message\" in: $(head -n 3 "$WORK/case.out")"
done <<'CASES'
2|unknown option "-frobnicate"|-frobnicate
2|usage: vyr [-window]|-frobnicate
2|unknown option "--verbose"|-window --verbose
2|unknown option "extra"|-window extra
0|vyr 1.|--version
0|vyr 1.|-V
0|kaleidoscope|-list
2|-seek nan: it is not a number of seconds|-seek nan
2|-seek inf: it is not a number of seconds|-seek inf
2|-seek 1e9: it is not a number of seconds|-frames @/never -seek 1e9
2|-seek -3: it is not a number of seconds|-seek -3
2|-until 5s: it is not a number of seconds|-hashes - -until 5s
2|-scale 2.5: it is not a whole number|-window -scale 2.5
2|-scale 3x: it is not a whole number|-window -scale 3x
2|-scale 0: it must be 1 to 8|-window -scale 0
2|-scale needs a value|-window -scale
2|-every 0: it must be 1 to|-frames @/never -every 0
2|-seek is given twice|-seek 1 -SEEK 2
2|-bench writes nothing|-bench -frames @/never
2|the show is 236.15 s long|-seek 100000
2|the show is 236.15 s long|-frames @/never -seek 1000000000
2|the show is 236.15 s long|-capture @/never.mp4 -seek 236.2
1|-until has no effect here; it applies only to -capture, -frames and -hashes|-until 5
1|-count has no effect here; it applies only to -bench|-window -count 3
1|-scale has no effect without -window|-scale 2
0|-window has no effect here; it applies only to the live show|-hashes @/w.txt -window -seek 236 -until 236.1
0|-crop has no effect here; it applies only to -capture and -frames|-hashes @/c.txt -crop -scene WarpOut -until 212
CASES
[ ! -e "$WORK/never" ] && [ ! -e "$WORK/never.mp4" ] || fail "a refused command line still wrote output"

# --- vyrdata: the same table form; "@" is the scratch directory. Output to
# /dev/full must fail (every write is checked). --------------------------------
mkdir -p "$WORK/adir"
while IFS='|' read -r want message args; do
    [ -n "$want" ] || continue
    args=${args//@/$WORK}
    message=${message//@/$WORK}
    # shellcheck disable=SC2086
    ./vyrdata $args >"$WORK/case.out" 2>&1 </dev/null
    rc=$?
    [ "$rc" -eq "$want" ] || fail "vyrdata $args: status $rc, want $want: $(head -n 3 "$WORK/case.out")"
    grep -qF -- "$message" "$WORK/case.out" || fail "vyrdata $args: no \"$message\" in: $(head -n 3 "$WORK/case.out")"
done <<'CASES'
0|usage: vyrdata|-help
0|usage: vyrdata|--HELP
0|usage: vyrdata|-h
2|unknown command 'frobnicate'|frobnicate
1|@/adir: is a directory, not an archive|list @/adir
1|state.xm: not a ZIP archive|list state.xm
1|/dev/null: empty file, not an archive|list /dev/null
1|/nonexist.dat: cannot open the archive: No such file or directory|list /nonexist.dat
1|3ds\ufo.3ds is not a picture|png vyr.dat 3ds\ufo.3ds @/ufo.png
2|pic\vant.vqi is 640 x 360, not 320 x 200|png vyr.dat pic\vant.vqi @/vant.png 320 200
2|the size must be two whole numbers|png vyr.dat pic\vant.vqi @/vant.png 640 3x
1|no entry pic\nosuch.vqi in the archive|cat vyr.dat pic\nosuch.vqi
1|cannot write @/adir/nodir/v.png: No such file or directory|png vyr.dat pic\vant.vqi @/adir/nodir/v.png
0|lod\startup.vqi|list vyr.dat
CASES
[ ! -e "$WORK/vant.png" ] || fail "vyrdata png wrote a picture at a size that is not the entry's"
for args in "list vyr.dat" "cat vyr.dat pic\\vant.vqi" "info vyr.dat 3ds\\ufo.3ds" "-help"; do
    # shellcheck disable=SC2086
    ./vyrdata $args >/dev/full 2>"$WORK/full.err"
    rc=$?
    [ "$rc" -eq 1 ] && grep -q 'cannot write the output: ' "$WORK/full.err" ||
        fail "vyrdata $args > /dev/full: status $rc: $(cat "$WORK/full.err")"
done
for args in -version -list "-hashes - -scene warpout -until 211.5"; do
    # shellcheck disable=SC2086
    headless "$vyr" $args >/dev/full 2>"$WORK/full.err"
    rc=$?
    [ "$rc" -eq 1 ] && grep -q 'cannot write the output: ' "$WORK/full.err" ||
        fail "vyr $args > /dev/full: status $rc: $(tail -n 2 "$WORK/full.err")"
done
# A file where the frames directory should be: the reason is given.
: >"$WORK/afile"
headless "$vyr" -frames "$WORK/afile/sub" -scene warpout -until 211.5 >/dev/null 2>"$WORK/dir.err"
[ $? -eq 1 ] && grep -qF "cannot create the directory $WORK/afile/sub: Not a directory" "$WORK/dir.err" ||
    fail "-frames into a file: $(tail -n 2 "$WORK/dir.err")"

# -list: every scene once, in show order, with its start; then the length.
headless "$vyr" -list >"$WORK/list.out" 2>&1
[ "$(awk 'NR > 1 && NF == 3 { printf "%s ", $1 }' "$WORK/list.out")" = "$(tr '\n' ' ' <<<"$scenes")" ] ||
    fail "-list does not show the scenes in order: $(cat "$WORK/list.out")"
awk 'NR > 2 && NF == 3 { if ($2 + 0 <= prev) exit 1; prev = $2 + 0 }' "$WORK/list.out" ||
    fail "-list start times do not increase: $(cat "$WORK/list.out")"

# --- An unknown scene: the valid names, a non-zero exit, nothing started. -----
for args in "-scene nosuch" "-scene nosuch -frames $WORK/never"; do
    # shellcheck disable=SC2086
    headless "$vyr" $args >"$WORK/unknown.out" 2>"$WORK/unknown.err"
    rc=$?
    [ $rc -ne 0 ] || fail "unknown scene ($args) exited with 0"
    for name in $scenes; do
        grep -qw -- "$name" "$WORK/unknown.err" || fail "unknown scene ($args): \"$name\" not listed"
    done
done
[ ! -e "$WORK/never" ] || fail "an unknown scene still created the frames directory"

# A stretch that ends before it starts (-until before the chosen scene) is an
# error, not a run that silently writes nothing.
headless "$vyr" -frames "$WORK/none" -scene credits -until 5 >/dev/null 2>"$WORK/none.err"
[ $? -ne 0 ] || fail "-frames -scene credits -until 5 (nothing to write) reported success"
[ -z "$(ls "$WORK/none" 2>/dev/null)" ] || fail "frames were written for an empty stretch"

# --- Frames: PNG files that decode to the buffer size, or the view with -crop. -
if command -v convert >/dev/null && command -v compare >/dev/null; then
    headless "$vyr" -frames "$WORK/full" -scene intro -until 1 -every 30 >/dev/null 2>"$WORK/frames.err" ||
        fail "-frames failed: $(tail -n 3 "$WORK/frames.err")"
    headless "$vyr" -frames "$WORK/crop/deeper" -crop -scene intro -until 1 -every 30 >/dev/null \
        2>"$WORK/crop.err" || fail "-frames -crop failed: $(tail -n 3 "$WORK/crop.err")"
    full=$(cd "$WORK/full" 2>/dev/null && ls frame_*.png 2>/dev/null)
    crop=$(cd "$WORK/crop/deeper" 2>/dev/null && ls frame_*.png 2>/dev/null)
    # One second from the scene's first frame, every 30th frame: 3 files.
    [ "$(wc -w <<<"$full")" -eq 3 ] || fail "-frames -until 1 -every 30 wrote: $full"
    [ "$full" = "$crop" ] || fail "-crop numbered its frames differently: $crop vs $full"
    for f in $full; do
        # Decoding the whole picture (not just its header) proves the file.
        size=$(convert "$WORK/full/$f" -format '%w %h' info: 2>&1) || fail "$f does not decode: $size"
        [ "$size" = "640 480" ] || fail "$f is $size, not 640 480"
        size=$(convert "$WORK/crop/deeper/$f" -format '%w %h' info: 2>&1) || fail "cropped $f does not decode: $size"
        [ "$size" = "640 360" ] || fail "cropped $f is $size, not 640 360"
        # The cropped frame is the 16:9 view: rows 60..419 of the whole one.
        convert "$WORK/full/$f" -crop 640x360+0+60 +repage "$WORK/view.png"
        diff=$(compare -metric AE "$WORK/view.png" "$WORK/crop/deeper/$f" null: 2>&1)
        [ "$diff" = "0" ] || fail "cropped $f differs from the view of the whole frame in $diff pixels"
    done
    # The intro draws something: the last frame is not one flat colour.
    last=$(tail -n 1 <<<"$full")
    colours=$(convert "$WORK/full/$last" -format '%k' info: 2>/dev/null)
    [ "${colours:-0}" -gt 16 ] || fail "$last has only ${colours:-0} colours"
else
    echo "ImageMagick missing: PNG checks skipped"
    skipped=1
fi

# --- Capture: video and audio streams of the requested length. ---------------
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
    headless "$vyr" -capture "$WORK/show.mp4" -scene intro -until 5 >/dev/null 2>"$WORK/capture.err" ||
        fail "-capture failed: $(tail -n 3 "$WORK/capture.err")"
    probe=$(ffprobe -v error -show_entries stream=codec_type,width,height,duration -of csv=p=0 \
        "$WORK/show.mp4" 2>&1)
    video=$(grep '^video' <<<"$probe")
    audio=$(grep '^audio' <<<"$probe")
    [ -n "$video" ] || fail "no video stream: $probe"
    [ -n "$audio" ] || fail "no audio stream: $probe"
    IFS=, read -r _ w h vdur <<<"$video"
    [ "$w x $h" = "640 x 480" ] || fail "video is $w x $h"
    IFS=, read -r _ adur <<<"$audio"
    for d in "${vdur:-0}" "${adur:-0}"; do
        # Frames 0..300 at 60 per second, audio in lock-step; codecs pad a little.
        awk -v d="$d" 'BEGIN { exit !(d >= 4.9 && d <= 5.2) }' || fail "stream length $d s, not about 5 s ($probe)"
    done
    # The sound is not silence: the intro's music plays.
    peak=$(ffmpeg -v info -i "$WORK/show.mp4" -map 0:a -af volumedetect -f null - 2>&1 |
        sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p')
    awk -v p="${peak:--100}" 'BEGIN { exit !(p > -40) }' || fail "audio peak ${peak:-none} dB: silent capture"
else
    echo "ffmpeg missing: capture checks skipped"
    skipped=1
fi

# --- Captures for video sites: -size scales by the largest whole factor that
# fits, centred on black; -lossless keeps every pixel, so the capture's frames
# are the -frames pictures scaled x3 exactly. -crf is handed to the encoder.
if command -v ffmpeg >/dev/null && command -v convert >/dev/null && command -v compare >/dev/null; then
    headless "$vyr" -capture "$WORK/big.mkv" -lossless -crop -size 1920x1080 -scene hangar -until 23.1 \
        >/dev/null 2>"$WORK/big.err" || fail "-capture -lossless -size failed: $(tail -n 3 "$WORK/big.err")"
    headless "$vyr" -frames "$WORK/small" -crop -scene hangar -until 23.1 >/dev/null 2>&1 ||
        fail "-frames for the lossless comparison failed"
    codecs=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$WORK/big.mkv" | tr '\n' ' ')
    [ "$codecs" = "ffv1,1920,1080 flac " ] || fail "-lossless -size 1920x1080 wrote: $codecs"
    mkdir -p "$WORK/decoded"
    ffmpeg -v error -i "$WORK/big.mkv" -start_number 0 "$WORK/decoded/%04d.png" || fail "cannot decode the capture"
    i=0
    for f in $(cd "$WORK/small" && ls); do
        convert "$WORK/small/$f" -scale 300% "$WORK/x3.png"
        diff=$(compare -metric AE "$WORK/x3.png" "$WORK/decoded/$(printf %04d $i).png" null: 2>&1)
        [ "$diff" = "0" ] || fail "lossless frame $i differs from $f scaled x3 in $diff pixels"
        i=$((i + 1))
    done
    [ "$i" -gt 2 ] && [ "$(ls "$WORK/decoded" | wc -l)" -eq "$i" ] ||
        fail "the capture has $(ls "$WORK/decoded" | wc -l) frames, -frames wrote $i"
    # The whole 4:3 buffer on a 1440p frame: x3, black bars left and right.
    headless "$vyr" -frames "$WORK/qhd" -size 2560x1440 -scene hangar -until 23.04 >/dev/null 2>&1 ||
        fail "-frames -size 2560x1440 failed"
    one=$(ls "$WORK/qhd" | head -n 1)
    [ "$(convert "$WORK/qhd/$one" -format '%w %h' info:)" = "2560 1440" ] || fail "-size 2560x1440 frame size"
    bars=$(convert "$WORK/qhd/$one" \( +clone -crop 320x1440+0+0 \) \( -clone 0 -crop 320x1440+2240+0 \) \
        -delete 0 -append -format '%[max]' info:)
    [ "$bars" = "0" ] || fail "-size 2560x1440: the side bars are not black ($bars)"
    convert "$WORK/qhd/$one" -crop 1920x1440+320+0 +repage -scale 33.3333% "$WORK/back.png"
    headless "$vyr" -frames "$WORK/qref" -scene hangar -until 23.04 >/dev/null 2>&1
    diff=$(compare -metric AE "$WORK/back.png" "$WORK/qref/$one" null: 2>&1)
    [ "$diff" = "0" ] || fail "-size 2560x1440: the picture is not the frame x3 ($diff pixels differ)"
    # -crf reaches the encoder: the worst quality gives a much smaller file.
    headless "$vyr" -capture "$WORK/q51.mp4" -crf 51 -scene hangar -until 24 >/dev/null 2>&1 || fail "-crf 51 failed"
    headless "$vyr" -capture "$WORK/q0.mp4" -crf 0 -scene hangar -until 24 >/dev/null 2>&1 || fail "-crf 0 failed"
    [ "$(stat -c %s "$WORK/q51.mp4")" -lt "$(( $(stat -c %s "$WORK/q0.mp4") / 4 ))" ] ||
        fail "-crf 51 is not much smaller than -crf 0"
    headless "$vyr" -frames "$WORK/tiny" -size 600x400 -scene hangar -until 23.04 >/dev/null 2>"$WORK/tiny.err"
    [ $? -eq 2 ] && grep -q 'smaller than' "$WORK/tiny.err" || fail "-size smaller than the picture was not refused"
else
    echo "ffmpeg or ImageMagick missing: -size and -lossless checks skipped"
    skipped=1
fi

# --- Hashes: the frames of a stretch, the same lines as the committed list. ---
reference="$here/data/show_hashes.txt"
headless "$vyr" -hashes "$WORK/stretch.txt" -seek 2 -until 12 >/dev/null 2>"$WORK/hashes.err" ||
    fail "-hashes failed: $(tail -n 3 "$WORK/hashes.err")"
if [ -s "$WORK/stretch.txt" ]; then
    first=$(head -n 1 "$WORK/stretch.txt" | cut -d' ' -f1)
    n=$(wc -l <"$WORK/stretch.txt")
    # Each line is "<frame> <16 hex digits>", frames 120 to 720.
    grep -Evq '^[0-9]+ [0-9a-f]{16}$' "$WORK/stretch.txt" && fail "-hashes wrote a malformed line"
    [ "$first" -eq 120 ] && [ "$(tail -n 1 "$WORK/stretch.txt" | cut -d' ' -f1)" -eq 720 ] ||
        fail "-hashes -seek 2 -until 12 wrote frames $first to $(tail -n 1 "$WORK/stretch.txt")"
    sed -n "$((first + 1)),$((first + n))p" "$reference" | cmp -s - "$WORK/stretch.txt" ||
        fail "-hashes -seek 2 -until 12 differs from the committed list"
else
    fail "-hashes wrote nothing"
fi

# --- Starting later gives the continuous run's frames: a scene's opening reads
# the picture before it (cross-fades, warp feedback) and the particles draw
# from one random sequence, so each start point below needs the scenes before
# it brought up. Cases: a cross-fade from the intro's warp; a seek into the
# psycho scene's fade (particles of three scenes before it); a warp scene
# carrying the twist's last picture; the closing scene, whose fade reads a
# warp that still shows the cloth scene.
for args in "-scene hangar -until 24" "-seek 90.5 -until 91.5" "-scene title -until 116" \
    "-scene kaleidoscope -until 216.2"; do
    # shellcheck disable=SC2086
    headless "$vyr" -hashes "$WORK/start.txt" $args >/dev/null 2>"$WORK/start.err" ||
        { fail "-hashes $args failed: $(tail -n 3 "$WORK/start.err")"; continue; }
    first=$(head -n 1 "$WORK/start.txt" | cut -d' ' -f1)
    n=$(wc -l <"$WORK/start.txt")
    [ "$n" -gt 30 ] || { fail "-hashes $args wrote only $n frames"; continue; }
    sed -n "$((first + 1)),$((first + n))p" "$reference" | cmp -s - "$WORK/start.txt" ||
        fail "-hashes $args: frames differ from the continuous run's (first at $(sed -n \
            "$((first + 1)),$((first + n))p" "$reference" | diff - "$WORK/start.txt" | sed -n 's/^> \([0-9]*\) .*/\1/p' | head -n 1))"
done

# --- Benchmark: loading time, then one row per scene: name first, fps last. ---
headless "$vyr" -bench -count 2 >"$WORK/bench.out" 2>"$WORK/bench.err" ||
    fail "-bench failed: $(tail -n 3 "$WORK/bench.err")"
grep -Eq '^loading: [0-9]+(\.[0-9]+)? ms$' "$WORK/bench.out" || fail "no loading time: $(head -n 2 "$WORK/bench.out")"
for name in $scenes; do
    row=$(awk -v n="$name" '$1 == n' "$WORK/bench.out")
    [ -n "$row" ] || { fail "-bench has no row for $name"; continue; }
    # frames is at most the -count, fps a positive number.
    awk '{ exit !($2 >= 1 && $2 <= 2 && $NF ~ /^[0-9]+(\.[0-9]+)?$/ && $NF > 0) }' <<<"$row" ||
        fail "-bench row for $name: $row"
done

# --- Progress in a log: a plain line every 10%, then a summary; no carriage
# returns. ----------------------------------------------------------------
headless "$vyr" -hashes "$WORK/warpout.txt" -scene warpout >/dev/null 2>"$WORK/progress.err" ||
    fail "-hashes -scene warpout failed: $(tail -n 3 "$WORK/progress.err")"
! grep -q $'\r' "$WORK/progress.err" || fail "the progress in a log has carriage returns"
[ "$(grep -Ec '^vyr: +[0-9]+% \([0-9]+ of [0-9]+ frames' "$WORK/progress.err")" -eq 10 ] ||
    fail "not ten progress lines: $(cat "$WORK/progress.err")"
grep -q '^vyr: 100% (230 of 230 frames' "$WORK/progress.err" || fail "no 100% line: $(cat "$WORK/progress.err")"
grep -qF "vyr: 230 frames (3.83 s of the show from 211.20 s) written to $WORK/warpout.txt" "$WORK/progress.err" ||
    fail "no summary: $(tail -n 2 "$WORK/progress.err")"

# --- A signal ends an offline run with 128 + the signal, after the output
# is closed and the temporary files are gone. ---------------------------------
# stop_by_signal SIGNAL LOG [VAR=VALUE...] PROGRAM ARGS...: the offline run
# with no display, sent SIGNAL once its progress shows on LOG; its status in rc.
stop_by_signal() {
    local signal=$1 log=$2 pid
    shift 2
    # exec: the signal goes to vyr itself, not to a shell around it.
    (exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "$@") >/dev/null 2>"$log" &
    pid=$!
    for _ in $(seq 300); do grep -q '%' "$log" 2>/dev/null && break; sleep 0.1; done
    kill -s "$signal" "$pid"
    wait "$pid"
    rc=$?
}
if command -v ffmpeg >/dev/null; then
    mkdir -p "$WORK/tmp"
    stop_by_signal TERM "$WORK/cut.err" TMPDIR="$WORK/tmp" "$vyr" -capture "$WORK/cut.mp4" -scene credits
    [ "$rc" -eq 143 ] || fail "-capture ended by SIGTERM: status $rc, want 143: $(tail -n 3 "$WORK/cut.err")"
    grep -q 'stopped by SIGTERM at frame [0-9]*; [0-9]* frames written' "$WORK/cut.err" ||
        fail "no message for the signal: $(tail -n 3 "$WORK/cut.err")"
    [ -z "$(ls -A "$WORK/tmp")" ] || fail "temporary files left: $(ls "$WORK/tmp")"
    # What was written before the signal is a video that plays.
    ffprobe -v error "$WORK/cut.mp4" || fail "the capture cut by SIGTERM is not a readable video"
fi
stop_by_signal INT "$WORK/int.err" "$vyr" -hashes "$WORK/int.txt"
[ "$rc" -eq 130 ] || fail "-hashes ended by SIGINT: status $rc, want 130: $(tail -n 3 "$WORK/int.err")"

# -bench -scene: that scene alone, named in any letter case.
headless "$vyr" -bench -scene MIRROR -count 2 >"$WORK/bench1.out" 2>"$WORK/bench1.err" ||
    fail "-bench -scene MIRROR failed: $(tail -n 3 "$WORK/bench1.err")"
rows=$(awk 'f { print $1 } $1 == "scene" { f = 1 }' "$WORK/bench1.out" | tr '\n' ' ')
[ "$rows" = "mirror " ] || fail "-bench -scene MIRROR measured: $rows"

# A missing tool left part of the checks unrun: say so rather than pass.
[ "$FAILURES" -ne 0 ] || [ $skipped -eq 0 ] || exit 77
finish "all command-line checks passed"
