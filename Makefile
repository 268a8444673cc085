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

.PHONY: all build run test clean bench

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

clean:
	rm -rf build build-san
