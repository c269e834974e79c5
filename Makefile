# Front door: `make check` runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, `make check-all` also the full-size sweeps,
# `make tsan` the stream and thread tests under ThreadSanitizer, `make demo`
# the example program, `make bench` the benchmarks, `make fuzz` the fuzz
# targets of the file readers (build/fuzz/tests/fuzz/fuzz_<reader>; run one
# with its seeds, e.g. `build/fuzz/tests/fuzz/fuzz_paramfile -dict=tests/fuzz/paramfile/paramfile.dict
# -max_total_time=600 build/fuzz/corpus/paramfile tests/fuzz/paramfile/seeds`).
# `make fuzz-run` runs every target for FUZZ_TIME seconds with its seeds and
# dictionary; what it finds lands in tests/fuzz/<reader>/regressions, which
# `make check` replays (in the sanitizer build and again in the release build).
# `make install PREFIX=...` installs the release build
# (library, headers, kovra.pc and the CMake package Kovra).
# `make check` also runs scripts/check-layers first: the layers of src/, its
# source lists and folder notes.
JOBS ?= $(shell nproc)
CHECK_DIR := build/check
TSAN_DIR := build/tsan
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 600
# Peak resident megabytes and processor seconds one fuzz input may take in
# the release replay.
REPLAY_LIMITS ?= 1024 10
PREFIX ?= /usr/local
FUZZ_READERS := $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
# Line tables only (-g1): the sanitizers' reports keep file and line, and the
# cold build takes a quarter less time.
DEBUG_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
               -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
# OpenBLAS picks its kernels by processor. With its AVX-512 kernels a product
# split over threads no longer matches one call bit for bit, which the tests of
# the parallel dense kernels assert, and rounding moves a few delicate test
# solves off their tolerances (see the README). The suite runs on the AVX2
# kernels wherever the processor has them; set OPENBLAS_CORETYPE to override.
OPENBLAS_CORETYPE ?= $(shell grep -qw avx2 /proc/cpuinfo 2>/dev/null && echo Haswell)
BLAS_ENV := $(if $(OPENBLAS_CORETYPE),OPENBLAS_CORETYPE=$(OPENBLAS_CORETYPE))
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1 \
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(BLAS_ENV)
# The tests that run threads: message streams, the worker pool, atomics and the
# shared registries. (The cotton loops run on oneTBB, whose own synchronisation
# ThreadSanitizer cannot see.)
TSAN_TESTS := (api/msgstreams|cpub/(threadpool|sysatomic|memman|bufenv))_test

.PHONY: all deps layers check check-all tsan demo bench benchdeps install fuzz fuzz-run clean

all: demo

deps:
	bash scripts/install-deps

layers:
	bash scripts/check-layers

# After the suite, the release build replays every fuzz input again: its heap
# has no cap that would turn a runaway allocation into a clean failure, so
# each input runs in a child process watched for memory and time.
check: deps layers $(RELEASE_DIR)/CMakeCache.txt
	cmake -S . -B $(CHECK_DIR) $(DEBUG_FLAGS) -DKOVRA_SANITIZE=ON
	cmake --build $(CHECK_DIR) -j $(JOBS)
	cd $(CHECK_DIR) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(RELEASE_DIR) > /dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target fuzzreplay
	$(BLAS_ENV) $(RELEASE_DIR)/tests/fuzz/fuzzreplay tests/fuzz $(REPLAY_LIMITS)

check-all: deps layers $(RELEASE_DIR)/CMakeCache.txt
	cmake -S . -B $(CHECK_DIR) $(DEBUG_FLAGS) -DKOVRA_SANITIZE=ON
	cmake --build $(CHECK_DIR) -j $(JOBS)
	cd $(CHECK_DIR) && $(SAN_ENV) KOVRA_CHECK_ALL=1 ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(RELEASE_DIR) > /dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target fuzzreplay
	$(BLAS_ENV) $(RELEASE_DIR)/tests/fuzz/fuzzreplay tests/fuzz $(REPLAY_LIMITS)

tsan: deps
	cmake -S . -B $(TSAN_DIR) $(DEBUG_FLAGS) -DKOVRA_TSAN=ON -DKOVRA_TEST_FILTER='$(TSAN_TESTS)'
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(BLAS_ENV) \
	  ctest --output-on-failure -j $(JOBS)

$(RELEASE_DIR)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DKOVRA_TESTS=OFF -DKOVRA_BENCH=ON

demo: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target solve
	$(RELEASE_DIR)/solve examples/data/soc_sdp.cbf

# The peers the benchmarks run as processes are optional: a benchmark whose
# peer is missing skips it with a message. They are installed before the
# release tree is configured, which looks for the libraries among them.
bench: deps benchdeps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS)

benchdeps:
	-bash scripts/install-deps --bench

install: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target kovra
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_FUZZ=ON -DKOVRA_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers

fuzz-run: fuzz
	for r in $(FUZZ_READERS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$r tests/fuzz/$$r/regressions && \
	  $(FUZZ_DIR)/tests/fuzz/fuzz_$$r $(FUZZ_DIR)/corpus/$$r tests/fuzz/$$r/seeds \
	    -dict=tests/fuzz/$$r/$$r.dict -max_total_time=$(FUZZ_TIME) -print_final_stats=1 \
	    -artifact_prefix=tests/fuzz/$$r/regressions/ || exit 1; \
	done

clean:
	rm -rf build
