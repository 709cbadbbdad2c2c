# Holdout: the two quick-start commands are `make play` and `make test`.
JOBS ?= $(shell nproc)
ARGS ?=
# The game's own lines, not make's "Entering directory" ones (sub-makes of the build inherit it).
MAKEFLAGS += --no-print-directory
FUZZ_SECONDS ?= 30

.PHONY: deps play test bench server soak fuzz format clean

deps:
	@scripts/install-deps

play: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOLDOUT_SANITIZE=OFF > /dev/null
	@# The build speaks only when it fails, so a run prints the game's lines alone.
	@cmake --build build/release -j $(JOBS) --target holdout > build/release/build.log 2>&1 || \
		{ cat build/release/build.log; exit 1; }
	@./build/release/apps/holdout --data data $(ARGS)

test: deps
	@cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DHOLDOUT_SANITIZE=ON > /dev/null
	@cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOLDOUT_SANITIZE=OFF > /dev/null
	@cmake --build build/release -j $(JOBS) --target holdout-bench holdout
	./build/release/bench/holdout-bench
	@scripts/frame-instructions build/release/bench/holdout-bench

server: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOLDOUT_SANITIZE=OFF > /dev/null
	@cmake --build build/release -j $(JOBS) --target holdout-server
	./build/release/apps/holdout-server $(ARGS)

# Rooms of bots for minutes on one server (a sanitizer build) through the fault relay, hosts killed
# and games cut off now and then; the peers of each room are checked against each other at the end
# and the server's memory must stay flat. Not part of `make test`. Fewer rooms on fewer cores: the
# summary says how many ran.
SOAK_SECONDS ?= 600
SOAK_ROOMS ?= 8
SOAK_PLAYERS ?= 8
soak: deps
	@cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DHOLDOUT_SANITIZE=ON > /dev/null
	@cmake --build build/test -j $(JOBS) --target holdout-server
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOLDOUT_SANITIZE=OFF > /dev/null
	@cmake --build build/release -j $(JOBS) --target holdout-load
	./build/release/apps/holdout-load --spawn-server build/test/apps/holdout-server --data data \
		--rooms $(SOAK_ROOMS) --players $(SOAK_PLAYERS) --seconds $(SOAK_SECONDS) \
		--loss 0.05 --delay 80 --jitter 20 --reorder 0.02 --duplicate 0.01 \
		--kill-every 60 --partition-every 40 --partition-ms 3000 $(ARGS)

# Each fuzzer keeps what it learnt in build/fuzz/corpus/<name>; what it found wrong lands in
# build/fuzz/crashes/, and its whole output in build/fuzz/<name>.log.
FUZZERS = $(sort $(notdir $(basename $(wildcard tests/*/fuzz_*.cpp))))
FUZZ_SEEDS_fuzz_level_file = data/scenes data/templates
run_fuzzer = mkdir -p build/fuzz/corpus/$(1) build/fuzz/crashes && echo "fuzz: $(1) for $(FUZZ_SECONDS) s" && \
	build/fuzz/tests/$(1) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -artifact_prefix=build/fuzz/crashes/$(1)- \
	build/fuzz/corpus/$(1) $(FUZZ_SEEDS_$(1)) > build/fuzz/$(1).log 2>&1 && tail -n 1 build/fuzz/$(1).log || \
	{ tail -n 40 build/fuzz/$(1).log; exit 1; }

fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLDOUT_FUZZ=ON \
		-DHOLDOUT_BENCH=OFF > /dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@$(foreach f,$(FUZZERS),$(call run_fuzzer,$(f));)

# Only the folders that exist: some arrive with later work.
SOURCE_DIRS = $(wildcard apps bench flow items enemies combat world player hud platform tests)
format:
	@find $(SOURCE_DIRS) \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 -r clang-format -i

clean:
	rm -rf build
