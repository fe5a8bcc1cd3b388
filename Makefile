# Vud: the two set-up commands are `make run` and `make test`.
JOBS ?= $(shell nproc)
GEN := -G Ninja
FILE ?=
SAMPLE := build/release/tools/make-sample/sample.dat

.PHONY: run test bench deps build-release build-test build-test-release clean install fuzz fuzz-run fuzz-corpus

deps:
	@scripts/install-deps

build-release: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVUD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build-release
	@if [ -n "$(FILE)" ]; then build/release/app/vud "$(FILE)"; \
	 elif [ -f "$(SAMPLE)" ]; then build/release/app/vud "$(SAMPLE)"; \
	 else build/release/app/vud; fi

build-test: deps
	cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DVUD_SANITIZE=ON -DVUD_TESTS=ON
	cmake --build build/test -j $(JOBS)

# The Qt test programs again in Release, as users build the program: what
# the window does while a computation runs must hold at any speed.
QT_TESTS := test_app test_app_traces test_app_tree test_app_view test_platform_qt

build-test-release: deps
	cmake -S . -B build/test-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVUD_TESTS=ON
	cmake --build build/test-release -j $(JOBS) --target $(QT_TESTS) vud sample-recording

test: build-test build-test-release
	cd build/test && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)
	cd build/test-release && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -R '^test_(app.*|platform_qt)$$'

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DVUD_TESTS=OFF -DVUD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	@bench/filtered-over-scipy build/bench/bench/bench_fit_commands
	@bench/expfit-instructions build/bench/bench/one_expfit
	@bench/filtered-instructions build/bench/bench/bench_fit_commands

# Fuzzing (a developer's tool, not part of `make test`): libFuzzer harnesses
# built with clang, run in parallel for SECONDS each; crashes land in
# build/fuzz/crashes/. `make fuzz-corpus` writes the starting inputs kept in fuzz/.
SECONDS ?= 60
fuzz:
	@scripts/install-deps --fuzz
	cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
	      -DCMAKE_CXX_COMPILER=clang++ -DVUD_FUZZ=ON -DVUD_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS)

fuzz-run: fuzz
	scripts/fuzz-run build/fuzz $(SECONDS)

fuzz-corpus: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVUD_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target make-fuzz-corpus
	rm -rf fuzz/corpus
	build/release/tools/make-fuzz-corpus/make-fuzz-corpus fuzz/corpus

install: build-release
	cmake --install build/release

clean:
	rm -rf build
