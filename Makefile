# TALVO Wallet: the two commands a newcomer needs are `make run` and `make test`.
# Both install what is missing from debian-packages.txt first (the one list of packages).

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PACKAGES := $(shell sed -e 's/\#.*//' debian-packages.txt)
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all deps configure build run test unit e2e clean appdir \
        asan-unit fuzz-build fuzz-smoke fuzz bench
.PHONY: deb image image-arm64 deb-arm64 test-arm64

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Without a session bus GIO would autolaunch one (slowly, and left behind); give the
# program a private bus for the run instead.
run: build
	@bus=""; [ -n "$$DBUS_SESSION_BUS_ADDRESS" ] || bus="dbus-run-session --"; \
	if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY unset): starting TALVO Wallet under Xvfb."; \
	  $(XVFB) $$bus $(BUILD_DIR)/talvo-wallet; \
	else \
	  $$bus $(BUILD_DIR)/talvo-wallet; \
	fi

# Unit tests need no display; every browser test starts its own Xvfb server or, for the
# Wayland tests, its own headless weston.
# Then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# few seconds of every fuzz target.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory asan-unit fuzz-smoke

unit: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L e2e --timeout 300

appdir: build
	cmake --build $(BUILD_DIR) --target appdir

# The Debian package $(BUILD_DIR)/talvo-wallet_1.0.0_amd64.deb (CPack; Depends from
# dpkg-shlibdeps), then lintian's verdict on it.
deb: build
	cmake --build $(BUILD_DIR) --target deb
	lintian --allow-root --display-info $(BUILD_DIR)/talvo-wallet_1.0.0_amd64.deb

# The application image $(BUILD_DIR)/TALVO_Wallet-1.0.0-x86_64.AppImage: one executable file
# that carries the program's toolkit and engine (README, "Application image").
# SIGN_KEY=<GnuPG key id> signs it with that key of the caller's keyring; beside it, the
# .zsync file updaters fetch and SHA256SUMS.
image: build
	TALVO_SIGN_KEY="$(SIGN_KEY)" cmake --build $(BUILD_DIR) --target image

# The same for arm64 (aarch64): built from a copy of this tree in an arm64 Debian 12 root made
# with mmdebstrap (cached under /var/cache/talvo-wallet-arm64; the first run fetches it from
# Debian's mirror) and run through qemu-user's binfmt emulation, in $(ARM64_WORK)
# (packaging/arm64/emulated.py). Emulated, a build takes about ten times as long.
# image-arm64 gives $(BUILD_DIR)/TALVO_Wallet-1.0.0-aarch64.AppImage and its .zsync;
# deb-arm64 $(BUILD_DIR)/talvo-wallet_1.0.0_arm64.deb; test-arm64 runs the unit tests in the
# root and the image in a clean arm64 root under an X server (tests/e2e/arm64_image.py).
ARM64_WORK ?= $(BUILD_DIR)/arm64
ARM64_JOBS ?= 6
AS_ROOT = $$([ "$$(id -u)" -eq 0 ] || echo sudo)
EMULATED = $(AS_ROOT) env TALVO_SIGN_KEY="$(SIGN_KEY)" python3 packaging/arm64/emulated.py

# SIGN_KEY signs the image as for `make image`; both add their files to $(BUILD_DIR)/SHA256SUMS.
ARM64_IMAGE := TALVO_Wallet-1.0.0-aarch64.AppImage
ARM64_DEB := talvo-wallet_1.0.0_arm64.deb

image-arm64: deps
	$(EMULATED) build --work $(ARM64_WORK) --jobs $(ARM64_JOBS) image
	mkdir -p $(BUILD_DIR)
	cp -p $(ARM64_WORK)/build/$(ARM64_IMAGE) $(ARM64_WORK)/build/$(ARM64_IMAGE).zsync $(BUILD_DIR)/
	python3 packaging/image/release_files.py sums $(BUILD_DIR)/$(ARM64_IMAGE) $(BUILD_DIR)/$(ARM64_IMAGE).zsync

deb-arm64: deps
	$(EMULATED) build --work $(ARM64_WORK) --jobs $(ARM64_JOBS) deb
	mkdir -p $(BUILD_DIR)
	cp -p $(ARM64_WORK)/build/$(ARM64_DEB) $(BUILD_DIR)/
	python3 packaging/image/release_files.py sums $(BUILD_DIR)/$(ARM64_DEB)
	lintian --allow-root --display-info $(BUILD_DIR)/$(ARM64_DEB)

# The image test's X server, stand-in servers and pixel reader come from this machine's build.
test-arm64: build image-arm64
	$(EMULATED) unit --work $(ARM64_WORK) --jobs $(ARM64_JOBS)
	$(EMULATED) e2e-image --work $(ARM64_WORK) --jobs $(ARM64_JOBS)
	cd tests/e2e && $(AS_ROOT) env TALVO_BUILD_DIR=$(abspath $(BUILD_DIR)) PYTHONDONTWRITEBYTECODE=1 \
	  python3 -c "import arm64_image; arm64_image.prepare_with_network()"
	cd tests/e2e && $(AS_ROOT) env TALVO_BUILD_DIR=$(abspath $(BUILD_DIR)) PYTHONDONTWRITEBYTECODE=1 \
	  TALVO_MULTIARCH=aarch64-linux-gnu TALVO_DEB_ARCH=arm64 \
	  TALVO_ARM64_IMAGE=$(abspath $(BUILD_DIR))/$(ARM64_IMAGE) \
	  TALVO_ARM64_E2E_IMAGE=$(abspath $(ARM64_WORK))/build/e2e-image/TALVO_Wallet-e2e.AppImage \
	  sh own_network.sh python3 -m unittest -v arm64_image

# Sanitizer build of the unit tests. vptr checks are off: libstdc++'s inline shared_ptr
# code, instantiated in our executables, is also reached from WebKit's own objects, which
# carry no type information we can check against.
ASAN_BUILD_DIR ?= $(BUILD_DIR)/asan
SANITIZE_FLAGS := -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize=vptr \
                  -fno-sanitize-recover=undefined
UNIT_TARGETS := unit_support unit_context unit_access unit_desktop unit_bridge unit_host unit_runtime

asan-unit: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_C_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target $(UNIT_TARGETS)
	cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit --timeout 300

# libFuzzer targets (clang 14), with AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_BUILD_DIR ?= $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 2
FUZZ_FLAGS := -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link \
              -fno-sanitize-recover=undefined

fuzz-build: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DTALVO_FUZZ=ON \
	  "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets

fuzz-smoke: fuzz-build
	cd $(FUZZ_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L fuzz

# Every target for FUZZ_SECONDS (FUZZ_PARALLEL at a time); one summary line per target.
fuzz: fuzz-build
	fuzz/run_fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# Figures against the bare engine (bench/baseline) and the micro-benchmarks; not part of
# `make test`. BENCH_RUNS command rounds and BENCH_STARTUP_RUNS start-up/memory rounds, the
# programs alternated; BENCH_ARGS adds options of bench/run_bench.py (for example
# --profile 200: both programs once under callgrind).
BENCH_RUNS ?= 11
BENCH_STARTUP_RUNS ?= 11
BENCH_ARGS ?=
bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target talvo_bench talvo_host_bench talvo-baseline talvo-wallet-bench wm_ping json_scan_time
	python3 bench/run_bench.py --build-dir $(BUILD_DIR) --runs $(BENCH_RUNS) \
		--startup-runs $(BENCH_STARTUP_RUNS) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
