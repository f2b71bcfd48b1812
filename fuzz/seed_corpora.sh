#!/usr/bin/env bash
# Seeds one corpus per fuzz target from the generated data set, cut up with
# the show's own archive reader (vyrdata cat), plus the regression fixtures
# of tests/fixtures/<target>/. The data set and vyrdata come from DATA_BUILD_DIR
# (default: the fuzz build itself).
# Usage: seed_corpora.sh FUZZ_BUILD_DIR [DATA_BUILD_DIR]
set -euo pipefail
BUILD=$(cd "${1:?usage: seed_corpora.sh FUZZ_BUILD_DIR [DATA_BUILD_DIR]}" && pwd)
DATA=$(cd "${2:-$BUILD}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
VYRDATA="$DATA/vyrdata"
DAT="$DATA/vyr.dat"
[ -x "$VYRDATA" ] && [ -s "$DAT" ] && [ -s "$DATA/state.xm" ] || {
    echo "seed_corpora: build the dataset target in $DATA first" >&2; exit 1; }

C="$BUILD/corpus"
mkdir -p "$C"/{archive_fuzz,vqi_fuzz,pcx_fuzz,world_fuzz,xm_scan_fuzz}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Entry names are the first column after the header line.
"$VYRDATA" list "$DAT" | tail -n +2 | awk '{print $1}' >"$TMP/names"
while read -r name; do
    flat=$(echo "$name" | tr '/\\' '__')
    case "${name,,}" in
        *.vqi) dir=vqi_fuzz ;;
        *.pcx) dir=pcx_fuzz ;;
        *.3ds) dir=world_fuzz ;;
        *) continue ;;
    esac
    "$VYRDATA" cat "$DAT" "$name" >"$C/$dir/$flat"
    # Small entries also seed the archive target: stored and deflated.
    if [ "$(stat -c %s "$C/$dir/$flat")" -le 16384 ]; then cp "$C/$dir/$flat" "$TMP/"; fi
done <"$TMP/names"
cp "$DATA/state.xm" "$C/xm_scan_fuzz/state.xm"

# Archives small enough to mutate quickly (the whole data set would make
# every execution slow); the restart-point index is seeded by the archive in
# tests/fixtures/archive_fuzz/, written with a short flush interval.
(
    cd "$TMP"
    small=$(ls -S -r -- *.vqi *.pcx *.3ds 2>/dev/null | head -n 4 || true)
    if [ -n "$small" ] && command -v zip >/dev/null; then
        # shellcheck disable=SC2086
        zip -q -X -0 "$C/archive_fuzz/stored.zip" $small
        # shellcheck disable=SC2086
        zip -q -X -9 "$C/archive_fuzz/deflated.zip" $small
    fi
)

for t in archive_fuzz vqi_fuzz pcx_fuzz world_fuzz xm_scan_fuzz; do
    if [ -d "$SRC/tests/fixtures/$t" ]; then cp "$SRC/tests/fixtures/$t"/* "$C/$t/" 2>/dev/null || true; fi
    echo "corpus $t: $(ls "$C/$t" | wc -l) files"
done
