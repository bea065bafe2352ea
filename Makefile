# Thin wrapper over CMake for the everyday commands:
#   make demo   build, then run the bundled example on a scratch copy
#   make test   build, then run every test
#   make bench  build, then time VARNEK against sed, awk, perl, grep, ripgrep,
#               crudini and configparser (bench/run.py; BENCH_ARGS=--quick
#               for small inputs)
#   make micro-bench   the in-memory micro-benchmark (needs Google Benchmark)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test bench micro-bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD)/varnek

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target varnek_floor
	python3 bench/run.py --build $(BUILD) $(BENCH_ARGS)

micro-bench: build
	cmake --build $(BUILD) --target varnek_micro_bench
	$(BUILD)/varnek_micro_bench

clean:
	rm -rf $(BUILD)
