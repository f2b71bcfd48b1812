#!/usr/bin/env bash
# The show against broken inputs, headless (offline frames): a missing,
# truncated or bit-flipped vyr.dat and disk files that override entries with
# garbage still give a show that runs to the end of its stretch with status 0;
# a missing or corrupt state.xm ends it with the sound error and a non-zero
# status. A crash (signal, sanitizer report) fails every case.
# Usage: fault_data.sh BUILD_DIR
set -u

BUILD=$(cd "${1:?usage: fault_data.sh BUILD_DIR}" && pwd)
VYR="$BUILD/vyr"
VYRDATA="$BUILD/vyrdata"
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$VYR" ] || fail "$VYR not built"
[ -x "$VYRDATA" ] || fail "$VYRDATA not built"
[ -s "$BUILD/vyr.dat" ] && [ -s "$BUILD/state.xm" ] || fail "the data set is missing from $BUILD"
export SDL_AUDIODRIVER=dummy

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILED=0

# A case directory holds what the show finds beside it.
new_case() {
    local d="$WORK/$1"
    mkdir -p "$d"
    echo "$d"
}

# run_show DIR EXPECT(ok|sound-error) WHAT: two seconds of the show from DIR.
run_show() {
    local dir=$1 expect=$2 what=$3 rc pngs
    (cd "$dir" && exec "$VYR" -frames out -until 2 -every 30) >"$dir/stdout" 2>"$dir/stderr"
    rc=$?
    pngs=$(ls "$dir/out" 2>/dev/null | grep -c '\.png$')
    if [ "$rc" -ge 128 ] || grep -q -E 'Sanitizer|runtime error' "$dir/stderr"; then
        tail -n 40 "$dir/stderr"
        echo "not ok: $what: crashed (status $rc)"
        FAILED=1
        return
    fi
    case $expect in
        ok)
            if [ "$rc" -ne 0 ] || [ "$pngs" -lt 1 ]; then
                tail -n 20 "$dir/stderr"
                echo "not ok: $what: status $rc, $pngs frames; want 0 and frames"
                FAILED=1
                return
            fi ;;
        sound-error)
            if [ "$rc" -eq 0 ] || ! grep -q 'midas sound error : .' "$dir/stderr"; then
                tail -n 20 "$dir/stderr"
                echo "not ok: $what: status $rc; want the sound error and a non-zero status"
                FAILED=1
                return
            fi ;;
    esac
    echo "ok: $what (status $rc, $pngs frames)"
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
run_show "$d" ok "no vyr.dat: empty pictures and worlds"

for cut in 200 $((SIZE / 2)) $((SIZE - 30)); do
    d=$(new_case "truncated_$cut"); ln -s "$BUILD/state.xm" "$d/"
    head -c "$cut" "$BUILD/vyr.dat" >"$d/vyr.dat"
    run_show "$d" ok "vyr.dat cut to $cut bytes"
done

# Single flips in the first local header, in the middle of the data, in the
# central directory and the restart index at the end; then one flip in every
# 4 KiB of the file.
for at in 8 26 $((SIZE / 3)) $((SIZE - 60)); do
    d=$(new_case "flip_$at"); ln -s "$BUILD/state.xm" "$d/"
    flip_bytes "$BUILD/vyr.dat" "$d/vyr.dat" "$at"
    run_show "$d" ok "vyr.dat with byte $at inverted"
done
d=$(new_case flip_many); ln -s "$BUILD/state.xm" "$d/"
flip_bytes "$BUILD/vyr.dat" "$d/vyr.dat" $(seq 1000 4096 "$SIZE")
run_show "$d" ok "vyr.dat with one byte in every 4 KiB inverted"

d=$(new_case no_module); ln -s "$BUILD/vyr.dat" "$d/"
run_show "$d" sound-error "no state.xm"

d=$(new_case garbage_module); ln -s "$BUILD/vyr.dat" "$d/"
garbage xm random "$d/state.xm"
run_show "$d" sound-error "state.xm of random bytes"

d=$(new_case empty_module); ln -s "$BUILD/vyr.dat" "$d/"
: >"$d/state.xm"
run_show "$d" sound-error "empty state.xm"

# A module cut inside its pattern data: the player may accept what is left,
# but nothing may crash.
d=$(new_case truncated_module); ln -s "$BUILD/vyr.dat" "$d/"
head -c 3000 "$BUILD/state.xm" >"$d/state.xm"
(cd "$d" && exec "$VYR" -frames out -until 2 -every 30) >"$d/stdout" 2>"$d/stderr"
rc=$?
if [ "$rc" -ge 128 ] || grep -q -E 'Sanitizer|runtime error' "$d/stderr"; then
    tail -n 40 "$d/stderr"; echo "not ok: state.xm cut to 3000 bytes: crashed (status $rc)"; FAILED=1
elif [ "$rc" -ne 0 ] && ! grep -q 'midas sound error : .' "$d/stderr"; then
    tail -n 20 "$d/stderr"; echo "not ok: state.xm cut to 3000 bytes: status $rc without the sound error"; FAILED=1
else
    echo "ok: state.xm cut to 3000 bytes (status $rc)"
fi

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
        run_show "$d" ok "$name overridden on disk ($kind)"
        if [ "$kind" = random ] && [ -d "$d/out" ] && diff -r -q "$WORK/baseline/out" "$d/out" >/dev/null; then
            echo "not ok: $name overridden on disk: the frames are those of the archive's entry"
            FAILED=1
        fi
    done
done

[ "$FAILED" -eq 0 ] || fail "some fault cases failed"
echo "PASS"
