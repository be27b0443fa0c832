# Convenience targets over CMake. `make` builds; `make demo` builds and runs the demo; `make test`
# builds the sanitizer build and runs every test (unit, fuzz smoke, end-to-end, install);
# `make help` lists the targets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

.DEFAULT_GOAL := build
.PHONY: demo build test bench format deps install deb help

help:
	@echo 'make              build qiv98 in build/ (Release)'
	@echo 'make demo         build and browse the demo archive'
	@echo 'make test         sanitizer build and every test (unit, fuzz smoke, end-to-end, install)'
	@echo 'make install      install under PREFIX (default /usr/local), staged under DESTDIR'
	@echo '                  e.g. make install PREFIX=$$HOME/.local'
	@echo 'make deb          build the Debian package build-deb/qiv98_*.deb (install: dpkg -i)'
	@echo 'make bench        benchmarks of the real binary and of key handling'
	@echo 'make format       clang-format every source file'
	@echo 'make deps         install the Debian packages the build needs'

deps:
	@bash scripts/deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF -DQIV98_BENCH=OFF >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	PATH="$(CURDIR)/build:$$PATH" ./build/qiv98 --demo

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

deb: deps
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF -DQIV98_BENCH=OFF >/dev/null
	cmake --build build-deb -j $(JOBS)
	cd build-deb && cpack -G DEB

test: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQIV98_SANITIZE=ON -DQIV98_BENCH=OFF >/dev/null
	cmake --build build-test -j $(JOBS)
	bash scripts/fuzz-smoke build-fuzz 10
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
