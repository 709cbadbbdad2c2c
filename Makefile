# Holdout: the two quick-start commands are `make play` and `make test`.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: deps play test bench format clean

deps:
	@scripts/install-deps

play: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOLDOUT_SANITIZE=OFF > /dev/null
	@cmake --build build/release -j $(JOBS) --target holdout
	./build/release/apps/holdout --data data $(ARGS)

test: deps
	@cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DHOLDOUT_SANITIZE=ON > /dev/null
	@cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOLDOUT_SANITIZE=OFF > /dev/null
	@cmake --build build/release -j $(JOBS) --target holdout-bench
	./build/release/bench/holdout-bench

format:
	@find apps bench flow items enemies combat world player hud platform tests -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
