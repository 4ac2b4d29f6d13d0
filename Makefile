# The two commands: `make run` and `make test`. Each installs the Debian
# packages the project needs (a no-op when they are present), configures with
# CMake into build/<preset>, builds, then runs the program or the tests.
PRESET ?= release
BUILD_DIR := build/$(PRESET)

.PHONY: run test deps configure build sanitize tsan fuzz bench format clean

# The live acoustic camera: the emulated array and the synthetic camera stand
# in for missing hardware. With a display the main window opens and runs until
# it is closed; without one the headless tool runs for RUN_SECONDS and prints
# the paths of what it wrote.
RUN_SECONDS ?= 10

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD_DIR)/desktop/sonavirex; \
	else \
		$(BUILD_DIR)/tools/cli/sonavirex-cli live --seconds $(RUN_SECONDS) --out $(BUILD_DIR)/live; \
	fi

test: build
	ctest --preset $(PRESET)

deps:
	scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build --preset $(PRESET)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, or ThreadSanitizer.
sanitize:
	$(MAKE) test PRESET=sanitize

tsan:
	$(MAKE) test PRESET=tsan

# Every libFuzzer target for a bounded number of inputs (clang build in build/fuzz).
fuzz:
	$(MAKE) test PRESET=fuzz

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
