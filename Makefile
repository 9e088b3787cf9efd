# Entry points of the README. Every target installs what it needs first (scripts/setup).
JOBS ?= $(shell nproc)
TEST_DIR := build/test
BENCH_DIR := build/bench
RELEASE_DIR := build/release
PACKAGE_DIR := build/package
PLAIN_DIR := build/plain
PREFIX ?= $(HOME)/.local
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 600

.PHONY: setup setup-test setup-fuzz run install package plain test bench fuzz clean format

setup:
	@bash scripts/setup

setup-test:
	@bash scripts/setup --test

setup-fuzz:
	@bash scripts/setup --fuzz

# An optimized Tarnwick, started in the foreground; Ctrl-C stops it cleanly.
run: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarnwick tarnwick-mcp
	$(RELEASE_DIR)/App/tarnwick

# An optimized Tarnwick installed under PREFIX (default ~/.local): the two programs in bin/, the
# desktop entry, the icon and the AppStream metadata in share/.
install: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"

# What a packager builds: the whole tree, optimized, with every default. Building it is the check
# (the sanitized suite runs the tests); only the install layout is checked again here.
package: setup-test
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && ctest --output-on-failure -R '^Install\.'

# The programs and libraries, each source compiled alone (no unity batches, no precompiled headers):
# a source that compiles only thanks to another's includes fails here. What is checked is what each
# source includes, not the code made of it: compiled without optimization or debug information, the
# check costs about half the compiler time of an optimized build, which on a two-core machine
# is most of a quarter of an hour.
plain: setup
	cmake -S . -B $(PLAIN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Plain -DCMAKE_CXX_FLAGS_PLAIN="-O0 -g0" \
	  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_UNITY_BUILD=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
	cmake --build $(PLAIN_DIR) -j $(JOBS)

# The whole suite, built with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
# Line tables are all the sanitizers' reports need; full debug information would cost about 6% more
# of a cold build's compiler time.
test: setup-test
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DTARNWICK_SANITIZE=ON -DTARNWICK_WERROR=ON -DTARNWICK_BUILD_TESTS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	bash scripts/test-session bash scripts/run-tests $(TEST_DIR) -j $(JOBS)

# Optimized build of every benchmark under bench/, each run in turn.
bench: setup
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bash scripts/run-benchmarks $(BENCH_DIR)

# Every libFuzzer target under fuzz/, built by clang with AddressSanitizer and UBSan, run for
# FUZZ_SECONDS per file kind (fuzz_records: config.json and each store file; fuzz_git_text: each kind
# of repository text, inputs up to 1 MiB; others: once). The
# corpus grows in build/fuzz/corpus/<target>/<kind>; a crash leaves its input in build/fuzz/crashes.
fuzz: setup-fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target tarnwick_fuzzers
	bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
