# Convenience targets over CMake. `make` builds; `make demo` builds and runs the demo; `make test`
# builds the sanitizer build and runs every test (unit, fuzz smoke, end-to-end, install);
# `make help` lists the targets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

.DEFAULT_GOAL := build
.PHONY: demo build test bench format deps deps-build deps-test deps-deb install deb help

help:
	@echo 'make              build qiv98 in build/ (Release)'
	@echo 'make demo         build and browse the demo archive'
	@echo 'make test         sanitizer build and every test (unit, fuzz smoke, end-to-end, install)'
	@echo 'make install      install under PREFIX (default /usr/local), staged under DESTDIR'
	@echo '                  e.g. make install PREFIX=$$HOME/.local'
	@echo 'make deb          build the Debian package build-deb/qiv98_*.deb (install: dpkg -i)'
	@echo 'make bench        benchmarks of the real binary and of key handling'
	@echo 'make format       clang-format every source file'
	@echo 'make deps         install the Debian packages the build and the tests need'
	@echo '                  (make, make demo and make install ask only for those of the build)'

deps: deps-test
deps-build:
	@bash scripts/deps build
deps-test:
	@bash scripts/deps test
deps-deb:
	@bash scripts/deps deb

build: deps-build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF -DQIV98_BENCH=OFF >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	PATH="$(CURDIR)/build:$$PATH" ./build/qiv98 --demo

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

deb: deps-deb
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF -DQIV98_BENCH=OFF >/dev/null
	cmake --build build-deb -j $(JOBS)
	cd build-deb && cpack -G DEB

# One tree, build-test/, compiled once with clang for everything: ASan+UBSan throughout, the
# program's libraries with the fuzzer's coverage too, linked into the unit test binaries, the
# program the end-to-end tests run and the fuzz targets. Ninja compiles a library's sources
# without waiting for the libraries below it. ctest then runs the fuzz smoke runs beside the
# unit, end-to-end and install tests. Warnings are errors. A build-test/ configured otherwise
# (another generator or compiler) is made again.
test: deps-test
	@if [ -f build-test/CMakeCache.txt ] && ! { grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build-test/CMakeCache.txt && \
	  grep -q '^QIV98_FUZZ:BOOL=ON' build-test/CMakeCache.txt; }; then \
	  echo 'make test: build-test/ is configured otherwise; making it again'; rm -rf build-test; fi
	cmake -S . -B build-test -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DQIV98_SANITIZE=ON -DQIV98_FUZZ=ON -DQIV98_WERROR=ON -DQIV98_TEST_PCH=ON -DQIV98_BENCH=OFF \
	  -DQIV98_FUZZ_SMOKE_SECONDS=10 >/dev/null
	cmake --build build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

bench: deps-test
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
