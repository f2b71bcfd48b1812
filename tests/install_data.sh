#!/usr/bin/env bash
# The data set is found wherever the program is started from: from another
# working directory (beside the program), and after an install into a staging
# folder (share/vyr beside bin/), whose tree holds the programs, the data, a
# desktop entry and its icon. A file in the working directory still wins.
# Usage: install_data.sh BUILD_DIR
set -u

BUILD=$(cd "${1:?usage: install_data.sh BUILD_DIR}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
REFERENCE="$SRC/tests/data/show_hashes.txt"
. "$SRC/tests/lib/common.sh"
# The first second of the show, hashed: the same lines as the committed list
# only when the archive and the module were both found and read.
first_second() {
    (cd "$1" && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout 300 "$2" -hashes - -until 1 2>"$WORK/err")
}
expected=$(head -n 61 "$REFERENCE")

mkdir -p "$WORK/elsewhere"
got=$(first_second "$WORK/elsewhere" "$BUILD/vyr") || fail "run from another directory failed: $(tail -n 2 "$WORK/err")"
[ "$got" = "$expected" ] || fail "run from another directory: frames differ from the committed list"

stage="$WORK/stage"
DESTDIR="$stage" cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" 2>&1 ||
    fail "install failed: $(tail -n 3 "$WORK/install.log")"
for f in usr/bin/vyr usr/bin/vyrdata usr/share/vyr/vyr.dat usr/share/vyr/state.xm \
    usr/share/applications/vyr.desktop usr/share/icons/hicolor/64x64/apps/vyr.png; do
    [ -s "$stage/$f" ] || fail "install left no $f"
done
grep -q '^Exec=vyr$' "$stage/usr/share/applications/vyr.desktop" || fail "desktop entry does not run vyr"
grep -q '^Icon=vyr$' "$stage/usr/share/applications/vyr.desktop" || fail "desktop entry names no icon vyr"
if command -v convert >/dev/null; then
    size=$(convert "$stage/usr/share/icons/hicolor/64x64/apps/vyr.png" -format '%w %h' info: 2>&1)
    [ "$size" = "64 64" ] || fail "icon is '$size', not 64 64"
fi
got=$(first_second "$WORK/elsewhere" "$stage/usr/bin/vyr") || fail "installed run failed: $(tail -n 2 "$WORK/err")"
[ "$got" = "$expected" ] || fail "installed run: frames differ from the committed list"

# A module in the working directory comes first: an empty one is refused,
# which shows it was the one read.
: >"$WORK/elsewhere/state.xm"
(cd "$WORK/elsewhere" && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout 300 "$stage/usr/bin/vyr" -hashes - -until 1 \
    >/dev/null 2>"$WORK/err")
[ $? -ne 0 ] && grep -q 'state.xm' "$WORK/err" || fail "the working directory's state.xm was not the one read"

finish "data found from another directory and after install"
