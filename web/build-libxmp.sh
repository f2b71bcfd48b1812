#!/bin/bash
# libxmp for the browser build, from Debian's source package, compiled with
# emscripten into DIR/libxmp (include/xmp.h, lib/libxmp.a). Kept there: a
# second run does nothing.
#   web/build-libxmp.sh DIR
set -euo pipefail
# emscripten's JavaScript optimiser loads Debian's node modules (acorn).
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
dir=$(realpath -m "${1:?usage: build-libxmp.sh DIR}")
out="$dir/libxmp"
[ -f "$out/lib/libxmp.a" ] && [ -f "$out/include/xmp.h" ] && exit 0
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)

# apt-get source needs a deb-src entry for Debian's archive.
if ! apt-get source --print-uris libxmp >/dev/null 2>&1; then
  . /etc/os-release
  echo "Enabling Debian source packages (${VERSION_CODENAME}) for libxmp"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$VERSION_CODENAME" | $SUDO tee /etc/apt/sources.list.d/vyr-deb-src.sources >/dev/null
  $SUDO apt-get update -qq
fi

src="$dir/libxmp-src"
rm -rf "$src"
mkdir -p "$src"
(cd "$src" && apt-get source -qq libxmp 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'libxmp-*' | head -1)
[ -n "$tree" ] || { echo "build-libxmp: apt-get source libxmp gave no source tree" >&2; exit 1; }

echo "Building libxmp for wasm (a few minutes, once)"
cd "$tree"
emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
  CFLAGS=-O2 >"$src/configure.log" 2>&1 || { tail -20 "$src/configure.log"; exit 1; }
emmake make -j"$(nproc)" >"$src/make.log" 2>&1 || { tail -20 "$src/make.log"; exit 1; }
mkdir -p "$out/include" "$out/lib"
cp include/xmp.h "$out/include/"
cp lib/libxmp.a "$out/lib/"
echo "libxmp for wasm: $out"
