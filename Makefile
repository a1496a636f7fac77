# Build, run, test, fuzz and benchmark Vyk For Windows.
#
#   make run     install what building needs, build, start the windowed program
#   make test    install what the tests need; unit and GUI tests, the sanitizer
#                build's tests, a short fuzz run
#   make fuzz    a longer fuzz run (FUZZ_SECONDS, default 600)
#   make bench   vyk against the fastest peer decoder and the machine's own
#                limit, split postings against their read floor, a long
#                queue's memory, inputs whose cost must grow linearly, the
#                scan of text, many files at once and the engine's CRC-32,
#                each with its goal (bench/bench.sh; BENCH_MB, default 100,
#                BENCH_PAIRS, default 5, BENCH_LIMIT_PAIRS, default 21,
#                BENCH_PARTS_MAX, default 100000,
#                BENCH_TIMEOUT, default 300 seconds a run)
#   make bench-smoke   the same on small inputs with one round, to see that
#                the scripts run (about a minute)
#   make deb     the Debian package, built as Debian builds (DEB_DIR, default
#                build-deb), in $(DEB_DIR)/packages
#   make install PREFIX=...   cmake --install (default /usr/local)
#
# Each installs what it needs first (scripts/install-deps.sh PURPOSE...).
# The build folders can be moved (BUILD_DIR=..., ASAN_DIR=..., FUZZ_DIR=...),
# so that several people can build in one checkout.

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
DEB_DIR ?= build-deb

FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS ?= 30
FUZZ_CORPUS_RUN ?= fuzz/corpus-run
FUZZ_CRASHES ?= fuzz/crashes/
FUZZ_JOBS ?= $(JOBS)
# The harness over the whole run works in a scratch directory of its own in
# every process, under FUZZ_SCRATCH, where a crashed process leaves it.
FUZZ_RUN_CORPUS ?= fuzz/run-corpus-run
FUZZ_RUN_TEST_SECONDS ?= 20
FUZZ_SCRATCH ?= $(FUZZ_DIR)/scratch
FUZZ_RUN_FLAGS = -fork=$(FUZZ_JOBS) -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -max_len=65536 \
                 -timeout=10 -rss_limit_mb=2048 -dict=fuzz/engine.dict -artifact_prefix=$(FUZZ_CRASHES) \
                 -print_final_stats=1
FUZZ_RUN_ENV = UBSAN_OPTIONS=print_stacktrace=1 TMPDIR=$(abspath $(FUZZ_SCRATCH))
# The fast-path harness against the plain code: its own corpus, started
# from the engine harness's seeds.
FUZZ_FAST_CORPUS ?= fuzz/fast-corpus-run
FUZZ_FAST_TEST_SECONDS ?= 15
# The scanner's fast paths against the plain code, likewise.
FUZZ_SCAN_CORPUS ?= fuzz/scanpaths-corpus-run
FUZZ_SCAN_TEST_SECONDS ?= 15
# One fuzzing process per core; a timeout or an out-of-memory counts as a
# failure like a crash or a leak does. Inputs of up to 4 KB: in the same time
# they reach more of the engine than longer ones, which cost more per input.
FUZZ_FLAGS = -fork=$(FUZZ_JOBS) -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
             -max_len=4096 -timeout=10 -rss_limit_mb=2048 -dict=fuzz/engine.dict \
             -artifact_prefix=$(FUZZ_CRASHES) -print_final_stats=1

# A hanging test must not hold a run for long.
CTEST_FLAGS = --output-on-failure --timeout 600 -j $(JOBS)

# Tests must never write to the real settings, menus or desktop entries of
# whoever runs them.
TEST_HOME = $(abspath $(BUILD_DIR))/test-home
TEST_ENV = QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$(TEST_HOME)/config \
           XDG_DATA_HOME=$(TEST_HOME)/data XDG_CACHE_HOME=$(TEST_HOME)/cache

# Any sanitizer report goes to a log file as well as failing the process, so
# that a report from a child process whose exit status a test expects to be
# non-zero is caught too.
SAN_LOGS = $(abspath $(ASAN_DIR))/sanitizer-logs
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:log_path=$(SAN_LOGS)/asan \
          UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SAN_LOGS)/ubsan \
          XDG_CONFIG_HOME=$(abspath $(ASAN_DIR))/test-home/config \
          XDG_DATA_HOME=$(abspath $(ASAN_DIR))/test-home/data \
          XDG_CACHE_HOME=$(abspath $(ASAN_DIR))/test-home/cache

# Ninja for a new build folder; an existing one keeps the generator it has.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)
# A new build folder of make run builds no tests, so that it needs no
# GoogleTest; one that has them (make test was run) keeps them.
new_without_tests = $(if $(wildcard $(1)/CMakeCache.txt),,-DBUILD_TESTING=OFF)

PREFIX ?= /usr/local

.PHONY: all deps deps-test deps-fuzz deps-bench deps-deb build build-tests run test test-unit test-asan \
        test-fuzz fuzz-build fuzz bench bench-smoke deb install clean

all: build

# What building needs comes first, so that two installs never run at once
# under make -j.
deps:
	@scripts/install-deps.sh build
deps-test: deps
	@scripts/install-deps.sh test
deps-fuzz: deps
	@scripts/install-deps.sh fuzz
deps-bench: deps
	@scripts/install-deps.sh bench
deps-deb: deps
	@scripts/install-deps.sh deb

build: deps
	cmake -S . -B $(BUILD_DIR) $(call generator,$(BUILD_DIR)) $(call new_without_tests,$(BUILD_DIR)) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-tests: deps-test
	cmake -S . -B $(BUILD_DIR) $(call generator,$(BUILD_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/app/vyk4win ]; then \
	  exec $(BUILD_DIR)/app/vyk4win; \
	else \
	  echo "The windowed program $(BUILD_DIR)/app/vyk4win is not built yet. Built so far:"; \
	  find $(BUILD_DIR) -path '*/CMakeFiles' -prune -o -type f \( -perm -u+x -o -name '*.a' \) -print \
	    | grep -v -e '/test-home/' | sort | sed 's/^/  /'; \
	  if [ -x $(BUILD_DIR)/cli/vyk ]; then echo "Decode files with: $(BUILD_DIR)/cli/vyk FILE..."; fi; \
	  echo "Run the tests with: make test"; \
	fi

# Stages run one after the other, also under make -j.
test:
	@scripts/install-deps.sh test fuzz
	@$(MAKE) --no-print-directory test-unit
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-fuzz
	@echo "make test: all passed"

test-unit: build-tests
	mkdir -p $(TEST_HOME)
	cd $(BUILD_DIR) && env $(TEST_ENV) ctest $(CTEST_FLAGS)

test-asan: deps-test
	cmake -S . -B $(ASAN_DIR) $(call generator,$(ASAN_DIR)) -DCMAKE_BUILD_TYPE=Debug \
	  -DVYK_SANITIZE=ON -DVYK_ENGINE_ONLY=ON -DBUILD_TESTING=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	cd $(ASAN_DIR) && env $(SAN_ENV) ctest $(CTEST_FLAGS)
	@if compgen -G '$(SAN_LOGS)/*' >/dev/null; then \
	  cat $(SAN_LOGS)/*; echo "test-asan: sanitizer reports above" >&2; exit 1; \
	fi

fuzz-build: deps-fuzz
	cmake -S . -B $(FUZZ_DIR) $(call generator,$(FUZZ_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVYK_FUZZ=ON -DVYK_ENGINE_ONLY=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_engine fuzz_run fuzz_fastpaths fuzz_scanpaths

# A job that fails while -fork winds down leaves its input without failing
# the run: any input left in FUZZ_CRASHES since the stamp fails it.
FUZZ_STAMP = $(FUZZ_DIR)/fuzz-started
fuzz_new_crashes = if [ -n "$$(find $(FUZZ_CRASHES) -type f -newer $(FUZZ_STAMP))" ]; then \
	  echo "fuzzing left inputs that fail in $(FUZZ_CRASHES):" >&2; \
	  find $(FUZZ_CRASHES) -type f -newer $(FUZZ_STAMP) >&2; exit 1; fi

# The short run starts from the seeds alone, so that every run does the same.
test-fuzz: fuzz-build
	rm -rf $(FUZZ_CORPUS_RUN) && cp -r fuzz/corpus $(FUZZ_CORPUS_RUN) && mkdir -p $(FUZZ_CRASHES)
	touch $(FUZZ_STAMP)
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_DIR)/fuzz/fuzz_engine $(FUZZ_FLAGS) \
	  -max_total_time=$(FUZZ_TEST_SECONDS) $(FUZZ_CORPUS_RUN)
	rm -rf $(FUZZ_RUN_CORPUS) && cp -r fuzz/run-corpus $(FUZZ_RUN_CORPUS) && mkdir -p $(FUZZ_SCRATCH)
	env $(FUZZ_RUN_ENV) $(FUZZ_DIR)/fuzz/fuzz_run $(FUZZ_RUN_FLAGS) \
	  -max_total_time=$(FUZZ_RUN_TEST_SECONDS) $(FUZZ_RUN_CORPUS)
	rm -rf $(FUZZ_FAST_CORPUS) && cp -r fuzz/corpus $(FUZZ_FAST_CORPUS)
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_DIR)/fuzz/fuzz_fastpaths $(FUZZ_FLAGS) \
	  -max_total_time=$(FUZZ_FAST_TEST_SECONDS) $(FUZZ_FAST_CORPUS)
	rm -rf $(FUZZ_SCAN_CORPUS) && cp -r fuzz/corpus $(FUZZ_SCAN_CORPUS)
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_DIR)/fuzz/fuzz_scanpaths $(FUZZ_FLAGS) \
	  -max_total_time=$(FUZZ_SCAN_TEST_SECONDS) $(FUZZ_SCAN_CORPUS)
	@$(fuzz_new_crashes)

# The long run keeps what earlier long runs found.
fuzz: fuzz-build
	mkdir -p $(FUZZ_CORPUS_RUN) $(FUZZ_CRASHES) && cp -u fuzz/corpus/* $(FUZZ_CORPUS_RUN)/
	touch $(FUZZ_STAMP)
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_DIR)/fuzz/fuzz_engine $(FUZZ_FLAGS) \
	  -max_total_time=$(FUZZ_SECONDS) $(FUZZ_CORPUS_RUN)
	mkdir -p $(FUZZ_RUN_CORPUS) $(FUZZ_SCRATCH) && cp -u fuzz/run-corpus/* $(FUZZ_RUN_CORPUS)/
	env $(FUZZ_RUN_ENV) $(FUZZ_DIR)/fuzz/fuzz_run $(FUZZ_RUN_FLAGS) \
	  -max_total_time=$(FUZZ_SECONDS) $(FUZZ_RUN_CORPUS)
	mkdir -p $(FUZZ_FAST_CORPUS) && cp -u fuzz/corpus/* $(FUZZ_FAST_CORPUS)/
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_DIR)/fuzz/fuzz_fastpaths $(FUZZ_FLAGS) \
	  -max_total_time=$(FUZZ_SECONDS) $(FUZZ_FAST_CORPUS)
	mkdir -p $(FUZZ_SCAN_CORPUS) && cp -u fuzz/corpus/* $(FUZZ_SCAN_CORPUS)/
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_DIR)/fuzz/fuzz_scanpaths $(FUZZ_FLAGS) \
	  -max_total_time=$(FUZZ_SECONDS) $(FUZZ_SCAN_CORPUS)
	@$(fuzz_new_crashes)

bench: build deps-bench
	bench/bench.sh $(BUILD_DIR)

bench-smoke: build deps-bench
	BENCH_SMOKE=1 bench/bench.sh $(BUILD_DIR)

deb: deps-deb
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) scripts/build-deb.sh . $(DEB_DIR) $(DEB_DIR)/packages

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(DEB_DIR) $(FUZZ_CORPUS_RUN) $(FUZZ_RUN_CORPUS) $(FUZZ_FAST_CORPUS) $(FUZZ_SCAN_CORPUS)
