# Developers' shortcuts over ./dev, which installs what is missing and
# drives CMake. `make run ARGS='/s'` lists the current directory;
# `make test SAN=1` runs the tests under the sanitizers in build-san/.
SAN ?= 0
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export SAN JOBS

# Seconds each fuzz harness runs in `make fuzz`.
FUZZ_TIME ?= 60
export FUZZ_TIME

.PHONY: all build run test deb ci clean bench fuzz

all: build

build:
	./dev build

run:
	./dev run $(ARGS)

test:
	./dev test

deb:
	./dev deb

ci:
	./dev ci

bench: build
	bench/run.sh

# The fuzz harnesses (clang, libFuzzer), each run FUZZ_TIME seconds.
fuzz:
	./dev fuzz

clean:
	rm -rf build build-san build-clang build-tsan build-fuzz
