#!/usr/bin/env bash
# Every vector path this processor runs draws the same frames. Gets the build
# directory as $1.
#
# By default each path renders the whole show (`vyr -hashes`) and its list
# must equal tests/data/show_hashes.txt byte for byte.
#
# With VYR_STRETCH=SECONDS each path renders only a stretch of that length
# from a few seconds into every scene, and each stretch must equal the same
# stretch rendered by the build in VYR_REFERENCE_BUILD (a build of this
# machine's own, whose whole show matches the committed list). A seek does not
# bring up everything a scene inherits from the scenes before it (the random
# generator's state, the picture a feedback warp keeps), so a stretch is
# compared with a stretch made the same way, not with the committed list.
#
# VYR_PATHS: the paths to try (default: all four; those this processor cannot
# run are skipped). VYR_RUN: a command put before the program, e.g. an
# emulator for a program built for another machine.
set -u

build=${1:?usage: vector_paths.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
reference=$here/data/show_hashes.txt
cd "$build" || exit 1
[ -x ./vyr ] || { echo "no vyr program in $build"; exit 1; }
[ -r vyr.dat ] && [ -r state.xm ] || { echo "the data set is missing from $build"; exit 1; }
[ -s "$reference" ] || { echo "$reference is missing"; exit 1; }

paths=${VYR_PATHS:-plain sse2 avx2 neon}
stretch=${VYR_STRETCH:-}
refBuild=${VYR_REFERENCE_BUILD:-}
run=(${VYR_RUN:-})
if [ -n "$stretch" ]; then
    [ -n "$refBuild" ] && [ -x "$refBuild/vyr" ] ||
        { echo "VYR_STRETCH needs VYR_REFERENCE_BUILD, a build directory with a vyr of this machine"; exit 1; }
    refBuild=$(cd "$refBuild" && pwd)
fi

. "$here/lib/common.sh"

# Lines of got that are not the line of the same frame in want, at most three.
differences() {
    awk 'NR == FNR { want[$1] = $2; next }
         !($1 in want) || want[$1] != $2 {
             if (bad++ < 3) printf "  frame %s: %s, expected %s\n", $1, $2, ($1 in want) ? want[$1] : "none"
         }
         END { exit bad > 0 }' "$1" "$2"
}

# On x86-64 the C library picks its own code by processor too: sin, cos,
# exp, pow, atan2, asin and acos in double precision give other bits where it
# uses fused multiply-adds. The sse2 path runs with those variants switched
# off, as on a processor without AVX2 and FMA, so the frames of such machines
# are checked here too.
older_x86=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX
tunables() { [ "$path" = sse2 ] && echo "$older_x86" || echo "${GLIBC_TUNABLES:-}"; }

# vyr ARGS... with the path in $path; its stderr in $WORK/err.
show() {
    env -u DISPLAY SDL_AUDIODRIVER=dummy VYR_SIMD="$path" GLIBC_TUNABLES="$(tunables)" timeout 3600 \
        "${run[@]}" ./vyr "$@" 2>"$WORK/err"
}

refused() { grep -q "cannot run the $path path" "$WORK/err"; }

if [ -n "$stretch" ]; then
    # Scene name, start and length in seconds, in show order.
    (cd "$refBuild" && ./vyr -list) >"$WORK/list" || { echo "vyr -list failed"; exit 1; }
    mapfile -t scenes < <(awk 'NF == 3 && $2 ~ /^[0-9.]+$/ { print $1, $2, $3 }' "$WORK/list")
    [ "${#scenes[@]}" -ge 16 ] || { echo "vyr -list gave ${#scenes[@]} scenes:"; cat "$WORK/list"; exit 1; }
    for scene in "${scenes[@]}"; do
        read -r name start length <<<"$scene"
        # A seek draws the scene from its start: a few seconds in keeps that
        # short and is past the cross-fade from the scene before.
        from=$(awk -v s="$start" -v l="$length" 'BEGIN { d = l / 2; if (d > 3) d = 3; printf "%.2f", s + d }')
        until=$(awk -v f="$from" -v d="$stretch" 'BEGIN { printf "%.2f", f + d }')
        echo "$name $from $until" >>"$WORK/stretches"
        (cd "$refBuild" && env -u DISPLAY SDL_AUDIODRIVER=dummy ./vyr -hashes "$WORK/ref-$name.txt" \
            -seek "$from" -until "$until" 2>/dev/null) || { echo "the reference build failed on $name"; exit 1; }
        frames=$(wc -l <"$WORK/ref-$name.txt")
        want=$(awk -v d="$stretch" 'BEGIN { printf "%d", d * 60 - 1 }')
        [ "$frames" -ge "$want" ] || { echo "the reference build gave $frames frames for $name"; exit 1; }
    done
fi

tried=0
for path in $paths; do
    # A few frames first: a path the processor cannot run is refused at start.
    show -hashes "$WORK/probe.txt" -until 0.1
    if refused; then
        echo "skip: this processor cannot run the $path path"
        continue
    fi
    if [ -z "$stretch" ]; then
        show -hashes "$WORK/$path.txt"
        rc=$?
        tried=$((tried + 1))
        if [ $rc -ne 0 ]; then
            fail "$path: exit status $rc: $(tail -n 3 "$WORK/err")"
        elif ! cmp -s "$WORK/$path.txt" "$reference"; then
            fail "$path: the whole show differs from the committed frames ($(wc -l <"$WORK/$path.txt") lines):"
            differences "$reference" "$WORK/$path.txt"
        else
            echo "$path: the whole show, $(wc -l <"$WORK/$path.txt") frames, as committed"
        fi
        if [ "$path" = sse2 ]; then
            # The data set too, made with the older processor's library code.
            mkdir -p "$WORK/data"
            if ! GLIBC_TUNABLES=$older_x86 "${run[@]}" ./vyrdata build "$WORK/data" >/dev/null 2>"$WORK/err"; then
                fail "vyrdata build without FMA failed: $(tail -n 3 "$WORK/err")"
            else
                for f in vyr.dat state.xm; do
                    cmp -s "$f" "$WORK/data/$f" || fail "$f made without FMA differs from this build's"
                done
            fi
        fi
        continue
    fi
    while read -r name from until; do
        out=$WORK/$path-$name.txt
        show -hashes "$out" -seek "$from" -until "$until"
        rc=$?
        if [ $rc -ne 0 ]; then
            fail "$path, $name ($from s to $until s): exit status $rc: $(tail -n 3 "$WORK/err")"
        elif ! cmp -s "$out" "$WORK/ref-$name.txt"; then
            fail "$path, $name ($from s to $until s) differs from the reference build:"
            differences "$WORK/ref-$name.txt" "$out"
        fi
    done <"$WORK/stretches"
    tried=$((tried + 1))
    echo "$path: a stretch of every scene checked"
done

[ $tried -gt 0 ] || { echo "no vector path could run"; exit 1; }
finish "every path draws the same frames"
