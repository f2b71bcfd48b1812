#!/usr/bin/env bash
# A frame drawn by several threads is the frame drawn by one: a second of
# every scene (from a few seconds in, where its worlds are in motion) rendered
# with -threads 1, 2 and 3 must give the committed hash lines. Gets the build
# directory as $1.
set -u

build=${1:?usage: threads.sh BUILD_DIR}
reference=$(cd "$(dirname "$0")" && pwd)/data/show_hashes.txt
cd "$build" || exit 1
[ -x ./vyr ] || { echo "no vyr program in $build"; exit 1; }
[ -r vyr.dat ] && [ -r state.xm ] || { echo "the data set is missing from $build"; exit 1; }
[ -s "$reference" ] || { echo "$reference is missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
headless() {
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy timeout 600 "$@"
}

# name, start and length of every scene, from the program's own list
headless ./vyr -list >"$work/list.txt" || { echo "vyr -list failed"; exit 1; }
awk 'NR > 1 && $2 ~ /^[0-9.]+$/ { print $1, $2, $3 }' "$work/list.txt" >"$work/scenes.txt"
[ "$(wc -l <"$work/scenes.txt")" -eq 16 ] || { echo "vyr -list does not name 16 scenes"; exit 1; }

while read -r name start length; do
    from=$(awk -v s="$start" -v l="$length" 'BEGIN { d = l / 2 < 4 ? l / 2 : 4; printf "%.2f", s + d }')
    until=$(awk -v f="$from" 'BEGIN { printf "%.2f", f + 1 }')
    for n in 1 2 3; do
        out="$work/$name-$n.txt"
        if ! headless ./vyr -hashes "$out" -seek "$from" -until "$until" -threads "$n" >/dev/null 2>"$work/err"; then
            fail "$name, $n threads: $(tail -n 2 "$work/err")"
            continue
        fi
        [ "$(wc -l <"$out")" -ge 60 ] || { fail "$name, $n threads: only $(wc -l <"$out") frames"; continue; }
        differ=$(grep -Fxvf "$reference" "$out" | head -n 1)
        [ -z "$differ" ] || fail "$name, $n threads: frame ${differ%% *} differs from the committed list"
    done
done <"$work/scenes.txt"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "every scene's frames are the same with 1, 2 and 3 threads"
