# Developers' shortcuts over ./dev, which installs what is missing and
# drives CMake. `make run ARGS='/s'` lists the current directory;
# `make test SAN=1` runs the tests under the sanitizers in build-san/.
SAN ?= 0
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export SAN JOBS

.PHONY: all build run test deb ci clean bench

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

clean:
	rm -rf build build-san build-clang build-tsan
