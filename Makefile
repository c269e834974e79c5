# Front door: `make check` runs the whole test suite, `make demo` the example program.
JOBS ?= $(shell nproc)
CHECK_DIR := build/check
RELEASE_DIR := build/release

.PHONY: all deps check demo bench clean

all: demo

deps:
	bash scripts/install-deps

check: deps
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=Debug -DKOVRA_SANITIZE=ON \
	      -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(CHECK_DIR) -j $(JOBS)
	cd $(CHECK_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

$(RELEASE_DIR)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DKOVRA_TESTS=OFF -DKOVRA_BENCH=ON

demo: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target solve
	$(RELEASE_DIR)/solve examples/data/afiro.mps

bench: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS)

clean:
	rm -rf build
