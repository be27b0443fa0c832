# Convenience targets over CMake. `make demo` builds and runs the demo; `make test` builds the
# sanitizer build and runs every test (unit, fuzz smoke, end-to-end).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo build test bench format deps

deps:
	@bash scripts/deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQIV98_TESTS=OFF -DQIV98_BENCH=OFF >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	PATH="$(CURDIR)/build:$$PATH" ./build/qiv98 --demo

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
