# TALVO Wallet: the two commands a newcomer needs are `make run` and `make test`.
# Both install what is missing from debian-packages.txt first (the one list of packages).

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PACKAGES := $(shell sed -e 's/\#.*//' debian-packages.txt)
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all deps configure build run test unit e2e clean appdir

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

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY unset): starting TALVO Wallet under Xvfb."; \
	  $(XVFB) $(BUILD_DIR)/talvo-wallet; \
	else \
	  $(BUILD_DIR)/talvo-wallet; \
	fi

# Unit tests need no display; every browser test starts its own Xvfb server.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

unit: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L e2e --timeout 300

appdir: build
	cmake --build $(BUILD_DIR) --target appdir

clean:
	rm -rf $(BUILD_DIR)
