# Convenience front end over CMake. `make test` is the command CI runs; `make demo` builds and
# renders the built-in demo. Both first install the Debian packages they need (as root), or say
# which are missing. `make tsan` and `make asan` run the whole suite again under ThreadSanitizer
# and AddressSanitizer + UBSan.
BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_DIR ?= demo

SANITIZER_CMAKE_FLAGS = -DBRIMOLUSK_BUILD_BENCH=OFF
# A sanitized compile of a large JUCE module takes up to about 3 GB: as many jobs as memory allows.
SANITIZER_JOBS ?= $(shell awk -v cores=$$(nproc) '/MemAvailable/ { j = int($$2 / 3000000); \
                      if (j < 1) j = 1; if (j > cores) j = cores; print j }' /proc/meminfo)

.PHONY: all deps configure build test bench demo clean tsan asan

all: build

deps:
	@scripts/install-deps.sh

# The configure step runs again whenever its arguments differ from those the build directory was
# configured with (kept in a stamp file), from a fresh cache so that a dropped option is dropped
# from the build too; the compiled objects stay, and only what the new flags touch is rebuilt.
CONFIGURE_ARGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
CONFIGURE_STAMP = $(BUILD)/.configure-args

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat '$(CONFIGURE_STAMP)' 2>/dev/null)" != '$(strip $(CONFIGURE_ARGS))' ]; then \
	    rm -f $(BUILD)/CMakeCache.txt '$(CONFIGURE_STAMP)'; \
	    cmake -S . -B $(BUILD) $(CONFIGURE_ARGS) && printf '%s\n' '$(strip $(CONFIGURE_ARGS))' > '$(CONFIGURE_STAMP)'; \
	fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	$(BUILD)/tools/brimolusk-render --demo $(DEMO_DIR)
	@echo "The demo phrase and its three renders are in $(DEMO_DIR)/."

# The sanitizer options are exported for the build too: test discovery runs the test programs.
tsan: export TSAN_OPTIONS = halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/.ci/tsan.supp
tsan:
	$(MAKE) test BUILD=build-tsan BUILD_TYPE=RelWithDebInfo JOBS=$(SANITIZER_JOBS) CMAKE_FLAGS="-DBRIMOLUSK_SANITIZE=thread $(SANITIZER_CMAKE_FLAGS)"

asan: export ASAN_OPTIONS = abort_on_error=1 detect_leaks=1 strict_init_order=1 detect_stack_use_after_return=1
asan: export UBSAN_OPTIONS = halt_on_error=1 print_stacktrace=1
asan: export LSAN_OPTIONS = suppressions=$(CURDIR)/.ci/lsan.supp
asan:
	$(MAKE) test BUILD=build-asan BUILD_TYPE=RelWithDebInfo JOBS=$(SANITIZER_JOBS) CMAKE_FLAGS="-DBRIMOLUSK_SANITIZE=address,undefined $(SANITIZER_CMAKE_FLAGS)"

clean:
	rm -rf $(BUILD) build-tsan build-asan
