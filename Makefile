# Thin wrapper over CMake for the everyday commands.  Each first installs
# what it lacks (tools/deps.sh: as root through apt-get; otherwise it names
# the missing packages):
#   make demo   build the tool (without the test framework), then run a
#               bundled example on a scratch copy (EXAMPLE=NAME picks one
#               of examples/*/)
#   make test   build with the tests, then run every test
#   make sanitize   the same tests built with AddressSanitizer and UBSan
#   make fuzz   the libFuzzer targets (clang), each run for FUZZ_SECONDS
#   make bench  build, then time VARNEK against sed, awk, perl, grep, ripgrep,
#               crudini and configparser (bench/run.py; BENCH_ARGS=--quick
#               for small inputs)
#   make micro-bench   the in-memory micro-benchmark (Google Benchmark)
#   make format-check  clang-format finds nothing to change in the tree
#   make windows   cross-compile a static varnek.exe for 64-bit Windows
#               (MinGW-w64) and pack it with the docs and examples as a zip
#   make test-windows  the Windows build's unit tests and every end-to-end
#               case with varnek.exe, under Wine
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test sanitize fuzz bench micro-bench format-check \
	windows test-windows clean

DEPS = sh tools/deps.sh install
# Configures the build folder $(1) with tests on or off ($(2)) unless it is
# already so configured.
configure = grep -qs '^BUILD_TESTING:BOOL=$(2)$$' $(1)/CMakeCache.txt || \
	cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(2)

all: build

build:
	$(DEPS) build test
	$(call configure,$(BUILD),ON)
	cmake --build $(BUILD) -j $(JOBS)

# A build folder that the tests configured keeps them; only the tool is
# built here.
demo:
	$(DEPS) build
	test -f $(BUILD)/CMakeCache.txt || $(call configure,$(BUILD),OFF)
	cmake --build $(BUILD) -j $(JOBS) --target varnek
	sh examples/demo.sh $(BUILD)/varnek $(EXAMPLE)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(DEPS) bench
	cmake --build $(BUILD) --target varnek_floor
	python3 bench/run.py --build $(BUILD) $(BENCH_ARGS)

micro-bench: build
	$(DEPS) bench
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) --target varnek_micro_bench
	$(BUILD)/varnek_micro_bench

SANBUILD ?= build-sanitize
sanitize:
	$(DEPS) build test
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DVARNEK_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The newest clang that has libFuzzer (tools/deps.sh clang), or FUZZ_CXX.
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	$(DEPS) build fuzz
	cxx=$${FUZZ_CXX:-$$(sh tools/deps.sh clang)}; \
	  CC=$$(echo "$$cxx" | sed 's/clang++/clang/') CXX=$$cxx \
	  cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVARNEK_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_guion fuzz_lector fuzz_carga
	sh fuzz/corre.sh $(FUZZBUILD) $(FUZZ_SECONDS)

format-check:
	$(DEPS) format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The Windows build runs the table generator of a native build (the
# tables are enciphered on the build machine), made in $(WINBUILD)-host,
# and links PCRE2 built for Windows from Debian's source in
# $(WINBUILD)-deps.
WINBUILD ?= build-windows
WINDEFS = -DVARNEK_HOST_CIFRA=$(CURDIR)/$(WINBUILD)-host/varnek_cifra \
	-DVARNEK_WINDOWS_DEPS=$(CURDIR)/$(WINBUILD)-deps
windows:
	$(DEPS) build windows
	test -f $(WINBUILD)-host/CMakeCache.txt || \
	  cmake -S . -B $(WINBUILD)-host -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(WINBUILD)-host -j $(JOBS) --target varnek_cifra
	sh tools/deps.sh windows-pcre2 $(CURDIR)/$(WINBUILD)-deps
	test -f $(WINBUILD)/CMakeCache.txt || \
	  cmake -S . -B $(WINBUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(WINDEFS)
	cmake -S . -B $(WINBUILD) $(WINDEFS)
	cmake --build $(WINBUILD) -j $(JOBS) --target varnek varnek_zip
	sh tools/check_windows.sh $(WINBUILD)/varnek.exe

test-windows: windows
	$(DEPS) test windows
	cmake -S . -B $(WINBUILD) -DBUILD_TESTING=ON
	cmake --build $(WINBUILD) -j $(JOBS) --target varnek_windows_tests
	cmake -S . -B $(WINBUILD)-host -DBUILD_TESTING=ON \
	  -DVARNEK_WINDOWS_EXE=$(CURDIR)/$(WINBUILD)/varnek.exe
	cmake --build $(WINBUILD)-host -j $(JOBS) --target varnek_e2e_windows
	sh tools/test_windows.sh $(WINBUILD) $(WINBUILD)-host

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(WINBUILD) $(WINBUILD)-host \
	  $(WINBUILD)-deps
