# make run   : install what is missing, build, make the data set, play the show in a window
# make test  : the same set-up, then every test
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian packages the build and the tests need.
PACKAGES := cmake g++ make pkg-config libsdl2-dev libxmp-dev zlib1g-dev libpng-dev \
            libfreetype-dev fonts-dejavu-core libgtest-dev libgmock-dev \
            xvfb xdotool x11-apps x11-utils openbox python3 python3-xlib imagemagick openmpt123 assimp-utils ffmpeg zip
BENCH_PACKAGES := libbenchmark-dev libpixman-1-dev libopencv-imgproc-dev
FUZZ_PACKAGES := clang libclang-rt-14-dev
# The 64-bit ARM cross build and the emulator its programs run under.
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user libsdl2-dev:arm64 libxmp-dev:arm64 libpng-dev:arm64 \
                  libfreetype-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64

.PHONY: all deps build run test install bench check-asan check-tsan fuzz check-arm64 check-arm64-stretch arm64 web web-serve test-web clean

all: build

define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing >/dev/null; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only what the show needs: the test programs are built by `make test`.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vyr vyrdata dataset
	cd $(BUILD) && ./vyr -window

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# make install PREFIX=/usr DESTDIR=/tmp/stage: vyr and vyrdata in bin/, the data
# set in share/vyr/, a desktop entry and its icon. The program finds its data
# in share/vyr beside its bin/, wherever the tree ends up.
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

bench: deps
	$(call install_missing,$(BENCH_PACKAGES))
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVYR_BENCH=ON -DVYR_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	cd $(BUILD)-bench && ./vyr -bench
	cd $(BUILD)-bench && for b in ./bench_*; do $$b; done

# The sanitizer runs: every unit test (the headless whole show among them) and
# the shell tests. Leaks are not errors here: every block lives for the whole
# run by design, and the X and audio libraries keep theirs until exit.
SAN_ENV := SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/fixtures/tsan.supp
LIVE_SECONDS ?= 60

check-asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_SANITIZE=address
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 3600

# Beyond the tests, the live show plays under Xvfb for LIVE_SECONDS with the
# dummy audio driver, so the clock, sound and main threads really overlap.
check-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 3600
	$(SAN_ENV) VYR_LIVE_SECONDS=$(LIVE_SECONDS) bash tests/fault_live.sh $(CURDIR)/$(BUILD)-tsan

# Each target runs FUZZ_SECONDS on a corpus seeded from the generated data set
# and from the regression fixtures; a finding is left in $(BUILD)-fuzz/findings.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := archive_fuzz vqi_fuzz pcx_fuzz world_fuzz xm_scan_fuzz
fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_FUZZ=ON -DVYR_TESTS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target dataset $(addprefix fuzz_,$(FUZZ_TARGETS))
	bash fuzz/seed_corpora.sh $(BUILD)-fuzz
	for t in $(FUZZ_TARGETS); do \
	  bash fuzz/run_one.sh $(BUILD)-fuzz $$t $(FUZZ_SECONDS) || exit 1; done

# 64-bit ARM: cross-built with Debian's aarch64 compiler and arm64 packages,
# run under qemu-aarch64. The data set is made by the ARM vyrdata and must be
# byte for byte the one made here.
arm64: build
	@dpkg --print-foreign-architectures | grep -qx arm64 || \
	  { $(SUDO) dpkg --add-architecture arm64 && $(SUDO) apt-get update -qq; }
	$(call install_missing,$(ARM64_PACKAGES))
	cmake -S . -B $(BUILD)-arm64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
	cmake --build $(BUILD)-arm64 -j $(JOBS)
	cmp $(BUILD)/vyr.dat $(BUILD)-arm64/vyr.dat
	cmp $(BUILD)/state.xm $(BUILD)-arm64/state.xm

# Every unit test and the whole show on the plain and NEON paths, under the
# emulator (much slower than native).
check-arm64: arm64
	cd $(BUILD)-arm64 && ctest --output-on-failure -j $(JOBS) --timeout 7200

# What CI runs: a stretch of every scene on both ARM paths against the same
# stretch drawn by the native build.
ARM64_STRETCH ?= 1
check-arm64-stretch: arm64
	SDL_AUDIODRIVER=dummy VYR_RUN=qemu-aarch64 VYR_PATHS="plain neon" VYR_STRETCH=$(ARM64_STRETCH) \
	  VYR_REFERENCE_BUILD=$(CURDIR)/$(BUILD) bash tests/vector_paths.sh $(BUILD)-arm64

# The browser build: build-web/ holds index.html, vyr.js/vyr.wasm (the page),
# vyr-node.js/.wasm (the offline modes under node), vyr.dat and state.xm.
# libxmp is compiled from Debian's source package once and kept there.
WEB ?= build-web
PORT ?= 8017
WEB_PACKAGES := emscripten dpkg-dev
# emscripten's JavaScript optimiser loads Debian's node modules (acorn).
WEB_ENV := NODE_PATH=/usr/share/nodejs

web: build
	$(call install_missing,$(WEB_PACKAGES))
	$(WEB_ENV) bash web/build-libxmp.sh $(WEB)
	[ -f $(WEB)/CMakeCache.txt ] || $(WEB_ENV) emcmake cmake -S . -B $(WEB) -DCMAKE_BUILD_TYPE=Release
	$(WEB_ENV) cmake --build $(WEB) -j $(JOBS)
	cp $(BUILD)/vyr.dat $(BUILD)/state.xm $(WEB)/

web-serve: web
	node web/serve.js $(WEB) $(PORT)

# Headless Chromium driven by puppeteer-core (web/node_modules), and the wasm
# program's frame hashes under node. Not part of `make test`: it plays the
# whole show in the browser (ten to fifteen minutes in all).
test-web: web
	$(call install_missing,chromium)
	command -v npm >/dev/null || { $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq npm >/dev/null; }
	cd web && npm ci --no-audit --no-fund --loglevel=error
	node web/check-hashes.js $(WEB)
	node web/test-web.js $(BUILD) $(WEB)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-arm64 $(WEB)
