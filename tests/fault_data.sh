#!/usr/bin/env bash
# The show against broken inputs, headless (offline frames): a missing,
# truncated or bit-flipped vyr.dat and disk files that override entries with
# garbage still give a show that runs to the end of its stretch, but each
# archive and entry that could not be read is named on stderr and the status
# is 3; a missing or corrupt state.xm ends it with the sound error and status
# 1. A crash (signal, sanitizer report) fails every case.
# Usage: fault_data.sh BUILD_DIR
set -u

BUILD=$(cd "${1:?usage: fault_data.sh BUILD_DIR}" && pwd)
VYR="$BUILD/vyr"
VYRDATA="$BUILD/vyrdata"
FAIL_FAST=1
. "$(dirname "$0")/lib/common.sh"
[ -x "$VYR" ] || fail "$VYR not built"
[ -x "$VYRDATA" ] || fail "$VYRDATA not built"
[ -s "$BUILD/vyr.dat" ] && [ -s "$BUILD/state.xm" ] || fail "the data set is missing from $BUILD"
export SDL_AUDIODRIVER=dummy

FAILED=0

# A case directory holds what the show finds beside it.
new_case() {
    local d="$WORK/$1"
    mkdir -p "$d"
    echo "$d"
}

# run_show DIR EXPECT WHAT [LINE]: two seconds of the show from DIR. EXPECT:
#   ok           status 0, frames, no fault named
#   fault        status 3, frames, and LINE (a fixed string) on stderr
#   maybe-fault  like ok or like fault (a flipped byte the reader may not see);
#                with status 3 some archive or entry is named
#   sound-error  the sound error and status 1
run_show() {
    local dir=$1 expect=$2 what=$3 line=${4:-} rc pngs
    # The program looks for its data beside itself too: a copy in the case
    # directory finds exactly what the case holds.
    cp "$VYR" "$dir/vyr"
    (cd "$dir" && exec ./vyr -frames out -until 2 -every 30) >"$dir/stdout" 2>"$dir/stderr"
    rc=$?
    pngs=$(ls "$dir/out" 2>/dev/null | grep -c '\.png$')
    if [ "$rc" -ge 128 ] || grep -q -E 'Sanitizer|runtime error' "$dir/stderr"; then
        tail -n 40 "$dir/stderr"
        echo "not ok: $what: crashed (status $rc)"
        FAILED=1
        return
    fi
    local named
    named=$(grep -c -E '^vyr: [^ ]+: ' "$dir/stderr")
    if [ "$expect" = maybe-fault ]; then
        if [ "$rc" -eq 3 ]; then expect=fault; line="vyr: "; else expect=ok; fi
    fi
    local bad=""
    case $expect in
        ok)
            [ "$rc" -eq 0 ] && [ "$pngs" -ge 1 ] && [ "$named" -eq 0 ] ||
                bad="status $rc, $pngs frames, $named faults named; want 0, frames, none" ;;
        fault)
            [ "$rc" -eq 3 ] && [ "$pngs" -ge 1 ] && grep -qF -- "$line" "$dir/stderr" &&
                grep -q 'the show ran with [0-9]* missing or damaged' "$dir/stderr" ||
                bad="status $rc, $pngs frames; want 3, frames and \"$line\"" ;;
        sound-error)
            [ "$rc" -eq 1 ] && grep -q 'midas sound error : .' "$dir/stderr" ||
                bad="status $rc; want the sound error and status 1" ;;
    esac
    if [ -n "$bad" ]; then
        tail -n 20 "$dir/stderr"
        echo "not ok: $what: $bad"
        FAILED=1
        return
    fi
    echo "ok: $what (status $rc, $pngs frames, $named named)"
}

# Copies vyr.dat with the byte at each given offset inverted.
flip_bytes() {
    python3 - "$1" "$2" "${@:3}" <<'PYEOF'
import sys
src, dst, offsets = sys.argv[1], sys.argv[2], [int(o) for o in sys.argv[3:]]
data = bytearray(open(src, 'rb').read())
for o in offsets:
    data[o % len(data)] ^= 0xFF
open(dst, 'wb').write(data)
PYEOF
}

# garbage EXT KIND FILE: the same bytes on every run. "header" is a valid
# header that claims the largest size the format can hold, with nothing after.
garbage() {
    python3 - "$@" <<'PYEOF'
import random, struct, sys
ext, kind, path = sys.argv[1:4]
if kind == 'random':
    data = random.Random(ext).randbytes(70000)
elif kind == 'empty':
    data = b''
elif ext == 'pcx':
    data = bytes([10, 5, 1, 8]) + struct.pack('<4H', 0, 0, 0xFFFF, 0xFFFF) + bytes(116)
elif ext == 'vqi':
    data = bytes([0, 0, 10]) + bytes(9) + struct.pack('<2H', 0xFFFF, 0xFFFF) + bytes([16, 0x20])
else:
    data = struct.pack('<HI', 0x4D4D, 0x7FFFFFFF) + struct.pack('<HI', 0x3D3D, 0x7FFFFFF0) \
        + struct.pack('<HI', 0x4000, 0x7FFFFF00) + b'objectname-without-end'
open(path, 'wb').write(data)
PYEOF
}

SIZE=$(stat -c %s "$BUILD/vyr.dat")

d=$(new_case no_archive); ln -s "$BUILD/state.xm" "$d/"
run_show "$d" fault "no vyr.dat: empty pictures and worlds" \
    "vyr: vyr.dat: cannot open the archive: No such file or directory"
grep -qF 'vyr: lod\startup.vqi: missing' "$d/stderr" || { echo "not ok: no vyr.dat: the entries are not named"; FAILED=1; }

d=$(new_case empty_archive); ln -s "$BUILD/state.xm" "$d/"; : >"$d/vyr.dat"
run_show "$d" fault "empty vyr.dat" "vyr: vyr.dat: empty file, not an archive"
d=$(new_case random_archive); ln -s "$BUILD/state.xm" "$d/"; garbage dat random "$d/vyr.dat"
run_show "$d" fault "vyr.dat of random bytes" "vyr: vyr.dat: not a ZIP archive"
d=$(new_case directory_archive); ln -s "$BUILD/state.xm" "$d/"; mkdir "$d/vyr.dat"
run_show "$d" fault "vyr.dat is a directory" "vyr: vyr.dat: is a directory, not an archive"

for cut in 200 $((SIZE / 2)) $((SIZE - 30)); do
    d=$(new_case "truncated_$cut"); ln -s "$BUILD/state.xm" "$d/"
    head -c "$cut" "$BUILD/vyr.dat" >"$d/vyr.dat"
    run_show "$d" fault "vyr.dat cut to $cut bytes" "vyr: vyr.dat: damaged: "
done

# Single flips in the first local header, in the middle of the data, in the
# central directory and the restart index at the end; then one flip in every
# 4 KiB of the file.
for at in 8 26 $((SIZE / 3)) $((SIZE - 60)); do
    d=$(new_case "flip_$at"); ln -s "$BUILD/state.xm" "$d/"
    flip_bytes "$BUILD/vyr.dat" "$d/vyr.dat" "$at"
    run_show "$d" maybe-fault "vyr.dat with byte $at inverted"
done
d=$(new_case flip_many); ln -s "$BUILD/state.xm" "$d/"
flip_bytes "$BUILD/vyr.dat" "$d/vyr.dat" $(seq 1000 4096 "$SIZE")
run_show "$d" fault "vyr.dat with one byte in every 4 KiB inverted" "vyr: "

d=$(new_case no_module); ln -s "$BUILD/vyr.dat" "$d/"
run_show "$d" sound-error "no state.xm"

d=$(new_case garbage_module); ln -s "$BUILD/vyr.dat" "$d/"
garbage xm random "$d/state.xm"
run_show "$d" sound-error "state.xm of random bytes"

d=$(new_case empty_module); ln -s "$BUILD/vyr.dat" "$d/"
: >"$d/state.xm"
run_show "$d" sound-error "empty state.xm"

# A module cut inside its pattern data is refused by the player; one cut in
# its sample data still plays, with its instruments cut short. Either way
# nothing may crash, and the status is not 0.
for cut in 3000 60000; do
    d=$(new_case "truncated_module_$cut"); ln -s "$BUILD/vyr.dat" "$d/"
    head -c "$cut" "$BUILD/state.xm" >"$d/state.xm"
    (cd "$d" && exec "$VYR" -frames out -until 2 -every 30) >"$d/stdout" 2>"$d/stderr"
    rc=$?
    if [ "$rc" -ge 128 ] || grep -q -E 'Sanitizer|runtime error' "$d/stderr"; then
        tail -n 40 "$d/stderr"; echo "not ok: state.xm cut to $cut bytes: crashed (status $rc)"; FAILED=1
    elif ! { [ "$rc" -eq 1 ] && grep -q 'midas sound error : .' "$d/stderr"; } &&
        ! { [ "$rc" -eq 3 ] && grep -q '^vyr: state.xm: ' "$d/stderr"; }; then
        tail -n 20 "$d/stderr"; echo "not ok: state.xm cut to $cut bytes: status $rc without naming it"; FAILED=1
    else
        echo "ok: state.xm cut to $cut bytes (status $rc)"
    fi
done

# Disk files that override entries (a letterbox bar, the UFO's texture and
# its world, all on screen in the first two seconds): random bytes, nothing
# at all, and a header that claims the largest picture with no data behind
# it. The random bytes must show, so that the disk file is known to be read.
d=$(new_case baseline); ln -s "$BUILD/state.xm" "$d/"; ln -s "$BUILD/vyr.dat" "$d/"
run_show "$d" ok "the unchanged data set"
for name in 'msk\up2.vqi' 'sur\ufo.pcx' '3ds\ufo.3ds'; do
    ext=${name##*.}
    for kind in random empty header; do
        d=$(new_case "override_${ext}_$kind")
        ln -s "$BUILD/state.xm" "$d/"; ln -s "$BUILD/vyr.dat" "$d/"
        path="$d/${name//\\//}"
        mkdir -p "$(dirname "$path")"
        garbage "$ext" "$kind" "$path"
        run_show "$d" fault "$name overridden on disk ($kind)" "vyr: $name: "
        if [ "$kind" = random ] && [ -d "$d/out" ] && diff -r -q "$WORK/baseline/out" "$d/out" >/dev/null; then
            echo "not ok: $name overridden on disk: the frames are those of the archive's entry"
            FAILED=1
        fi
    done
done

[ "$FAILED" -eq 0 ] || fail "some fault cases failed"
echo "PASS"
