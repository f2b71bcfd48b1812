#!/bin/bash
# The wasm program under node renders the whole show offline; every frame's
# hash must equal the committed list of the native build.
#   web/check-hashes.sh WEB_BUILD_DIR
set -euo pipefail
web=$(realpath "${1:?usage: check-hashes.sh WEB_BUILD_DIR}")
ref=$(realpath "$(dirname "$0")/../tests/data/show_hashes.txt")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "wasm frame hashes of the whole show under node ($(node --version))"
(cd "$web" && node vyr-node.js -hashes "$out")
if cmp -s "$out" "$ref"; then
  echo "ok   all $(wc -l <"$ref") frame hashes equal show_hashes.txt"
  exit 0
fi
echo "FAIL the wasm build's frame hashes differ from show_hashes.txt (first differences):"
diff "$ref" "$out" | head -10
exit 1
