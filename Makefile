# Convenience front end over CMake. `make test` is the command CI runs; `make demo` builds and
# renders the built-in demo. Both first install the Debian packages they need (as root), or say
# which are missing.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_DIR ?= demo

.PHONY: all deps configure build test bench demo clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	$(BUILD)/tools/brimolusk-render --demo $(DEMO_DIR)
	@echo "The demo phrase and its three renders are in $(DEMO_DIR)/."

clean:
	rm -rf $(BUILD)
