# Zumret. Quick start: `make run` plays the demo, `make test` runs every test.
# `make help` lists the targets and the variables below.
#
# Variables (set them on the command line: `make run GAME=~/games/foo`):
#   GAME=DIR          the game `make run` plays (default: demo)
#   ARGS="..."        extra options for zumret in `make run` (e.g. ARGS="--scale 2")
#   JOBS=N            parallel build jobs (default: every processor)
#   FUZZ_SECONDS=N    seconds each fuzz target runs in `make fuzz` and `make test`
#                     (default 10; 0 skips the fuzzers)
GAME ?= demo
ARGS ?=
JOBS ?= $(shell nproc)
BUILD := build
TESTBUILD := build-test
FUZZBUILD := build-fuzz
FUZZ_SECONDS ?= 10
FUZZERS := $(basename $(notdir $(wildcard fuzz/fuzz_*.cpp)))

.PHONY: help deps build run test bench fuzz clean

help:
	@echo "make run      build zumret (Release, in $(BUILD)/) and play GAME (default: demo)"
	@echo "make build    build zumret and zumret-arc (Release, in $(BUILD)/)"
	@echo "make test     run the fuzzers for FUZZ_SECONDS each, then every test on a sanitizer build ($(TESTBUILD)/)"
	@echo "make fuzz     only the fuzzers (clang, in $(FUZZBUILD)/), FUZZ_SECONDS each"
	@echo "make bench    build and run the benchmarks (they print figures and never fail)"
	@echo "make deps     install the Debian packages the build needs (every target does this first)"
	@echo "make clean    remove the build folders $(BUILD)/, $(TESTBUILD)/ and $(FUZZBUILD)/"
	@echo ""
	@echo "variables: GAME=DIR  ARGS=\"zumret options\"  JOBS=N (default $(JOBS))  FUZZ_SECONDS=N (default 10, 0 skips)"

deps:
	@bash tools/deps.sh

# Configures the Release build without tests or benchmarks.
define configure_release
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMRET_TESTS=OFF -DZUMRET_BENCH=OFF >/dev/null
endef

build: deps
	$(configure_release)
	@cmake --build $(BUILD) -j $(JOBS)

# Builds only the program it runs.
run: deps
	$(configure_release)
	@cmake --build $(BUILD) -j $(JOBS) --target zumret
	./$(BUILD)/zumret $(ARGS) $(GAME)

# The fuzzers run a short while first (unless FUZZ_SECONDS=0); then every
# test runs on a sanitizer build (AddressSanitizer + UBSan).
test: deps
	@$(MAKE) --no-print-directory fuzz
	@cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMRET_SANITIZE=ON -DZUMRET_BENCH=OFF >/dev/null
	@cmake --build $(TESTBUILD) -j $(JOBS)
	@cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang) for the readers of outside bytes, FUZZ_SECONDS
# each. libFuzzer takes -max_total_time=0 as "no limit", so 0 skips instead.
fuzz: deps
ifeq ($(strip $(FUZZ_SECONDS)),0)
	@echo "fuzz: skipped (FUZZ_SECONDS=0)"
else
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMRET_FUZZ=ON -DZUMRET_TESTS=OFF -DZUMRET_BENCH=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS) --target $(FUZZERS)
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  seeds=; [ -d fuzz/seeds/$$f ] && seeds=fuzz/seeds/$$f; \
	  $(FUZZBUILD)/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $(FUZZBUILD)/corpus/$$f $$seeds 2>$(FUZZBUILD)/$$f.log \
	    || { tail -50 $(FUZZBUILD)/$$f.log; exit 1; }; \
	done
endif

bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMRET_TESTS=OFF -DZUMRET_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/zumret_bench

clean:
	rm -rf $(BUILD) $(TESTBUILD) $(FUZZBUILD)
