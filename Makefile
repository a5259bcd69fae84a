# Front door. `make check` is what CI runs.
BUILD      ?= build
RELEASE    ?= build-release
TSAN       ?= build-tsan
# The test programs where worker threads and the interface meet; `make tsan`
# runs them under ThreadSanitizer.
TSAN_TESTS ?= views_tests frame_tests shell_tests cloud_tests devicesync_tests
JOBS       ?= $(shell nproc)
GENERATOR  := -G Ninja
# `make fuzz-run` runs every fuzz target this many seconds, this many at a time.
FUZZ_TIME  ?= 600
FUZZ_JOBS  ?= 2
# `make run` talks to the fake cloud service on this loopback port.
FAKE_CLOUD_PORT ?= 18443

.PHONY: all deps configure build check tsan run bench format fuzz fuzz-run fuzz-seeds clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLKEEP_SANITIZE=ON -DVELLKEEP_TESTS=ON

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

$(TSAN)/build.ninja: | deps
	cmake -S . -B $(TSAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLKEEP_TSAN=ON -DVELLKEEP_TESTS=ON

tsan: deps $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN) && ctest --output-on-failure -j $(JOBS) --timeout 900 -L '^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$'

$(RELEASE)/build.ninja: | deps
	cmake -S . -B $(RELEASE) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLKEEP_TESTS=OFF -DVELLKEEP_BENCH=ON \
	  -DVELLKEEP_CLOUD_BASE_ADDRESS=https://127.0.0.1:$(FAKE_CLOUD_PORT)/personal/webclient/ \
	  -DVELLKEEP_CLOUD_CA_FILE=../fake-cloud/tls/ca.pem

run: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)
	scripts/run-program $(RELEASE)

bench: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)
	@for b in $(RELEASE)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done; true

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLKEEP_TESTS=OFF -DVELLKEEP_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@echo "Fuzz targets are in build-fuzz/fuzz/; make fuzz-run runs them all"

# Not part of CI: every target for FUZZ_TIME seconds, FUZZ_JOBS at a time. New
# corpus entries are left in build-fuzz/fuzz-new/<target>/ for review, crashes
# in build-fuzz/fuzz-findings/<target>/.
fuzz-run: fuzz
	scripts/fuzz-run build-fuzz $(FUZZ_TIME) $(FUZZ_JOBS)

# Remakes the seed corpora under fuzz/corpus/ with the program's own writers.
fuzz-seeds: build
	cmake --build $(BUILD) -j $(JOBS) --target fuzz_make_seeds
	$(BUILD)/fuzz/fuzz_make_seeds fuzz/corpus

clean:
	rm -rf $(BUILD) $(RELEASE) $(TSAN) build-fuzz
