# Zumret. Quick start: `make run` plays the demo, `make test` runs every test.
GAME ?= demo
JOBS ?= $(shell nproc)
BUILD := build
TESTBUILD := build-test

.PHONY: deps build run test bench fuzz clean

deps:
	@bash tools/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMRET_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/zumret $(ARGS) $(GAME)

# Tests run on a sanitizer build (AddressSanitizer + UBSan).
test: deps
	@cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMRET_SANITIZE=ON -DZUMRET_BENCH=OFF >/dev/null
	@cmake --build $(TESTBUILD) -j $(JOBS)
	@cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMRET_TESTS=OFF -DZUMRET_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/zumret_bench

clean:
	rm -rf $(BUILD) $(TESTBUILD)
