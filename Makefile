# Zumret. Quick start: `make run` plays the demo, `make test` runs every test.
GAME ?= demo
JOBS ?= $(shell nproc)
BUILD := build
TESTBUILD := build-test
FUZZBUILD := build-fuzz
FUZZ_SECONDS ?= 10
FUZZERS := $(basename $(notdir $(wildcard fuzz/fuzz_*.cpp)))

.PHONY: deps build run test bench fuzz clean

deps:
	@bash tools/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMRET_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/zumret $(ARGS) $(GAME)

# Each fuzz target runs for a short while; then every test runs on a
# sanitizer build (AddressSanitizer + UBSan).
test: deps
	@$(MAKE) --no-print-directory fuzz
	@cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMRET_SANITIZE=ON -DZUMRET_BENCH=OFF >/dev/null
	@cmake --build $(TESTBUILD) -j $(JOBS)
	@cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang) for the readers of outside bytes, FUZZ_SECONDS each.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMRET_FUZZ=ON -DZUMRET_TESTS=OFF -DZUMRET_BENCH=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS) --target $(FUZZERS)
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  seeds=; [ -d fuzz/seeds/$$f ] && seeds=fuzz/seeds/$$f; \
	  $(FUZZBUILD)/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $(FUZZBUILD)/corpus/$$f $$seeds 2>$(FUZZBUILD)/$$f.log \
	    || { tail -50 $(FUZZBUILD)/$$f.log; exit 1; }; \
	done

bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMRET_TESTS=OFF -DZUMRET_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/zumret_bench

clean:
	rm -rf $(BUILD) $(TESTBUILD) $(FUZZBUILD)
