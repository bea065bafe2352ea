# Thin wrapper over CMake for the everyday commands:
#   make demo   build, then run a bundled example on a scratch copy
#               (EXAMPLE=NAME picks one of examples/*/)
#   make test   build, then run every test
#   make sanitize   the same tests built with AddressSanitizer and UBSan
#   make fuzz   the libFuzzer targets (clang), each run for FUZZ_SECONDS
#   make bench  build, then time VARNEK against sed, awk, perl, grep, ripgrep,
#               crudini and configparser (bench/run.py; BENCH_ARGS=--quick
#               for small inputs)
#   make micro-bench   the in-memory micro-benchmark (needs Google Benchmark)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test sanitize fuzz bench micro-bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD)/varnek $(EXAMPLE)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target varnek_floor
	python3 bench/run.py --build $(BUILD) $(BENCH_ARGS)

micro-bench: build
	cmake --build $(BUILD) --target varnek_micro_bench
	$(BUILD)/varnek_micro_bench

SANBUILD ?= build-sanitize
sanitize:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DVARNEK_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEK_FUZZ=ON
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_guion fuzz_lector fuzz_carga
	sh fuzz/corre.sh $(FUZZBUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD)
