# Thin wrapper around CMake.  `make run ARGS='/s'` lists the current directory.
SAN ?= 0
ifeq ($(SAN),1)
BUILD := build-san
CMAKE_FLAGS := -DTOLVAN_SAN=ON
else
BUILD := build
CMAKE_FLAGS :=
endif
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Seconds each fuzz harness runs in `make fuzz`.
FUZZ_TIME ?= 60

.PHONY: all build run test clean bench fuzz

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tolvan $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	bench/run.sh

# The fuzz harnesses (clang, libFuzzer), each run FUZZ_TIME seconds.
fuzz:
	test -f build-fuzz/CMakeCache.txt || cmake -S . -B build-fuzz $(GENERATOR) -DTOLVAN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_TIME)

clean:
	rm -rf build build-san build-fuzz
