# Tonecap: `make run` and `make test` on a fresh Debian 12 machine.
#   make run    install what is missing, build, run the job on the bundled examples
#   make test   install what is missing, build with sanitizers, run every test

SHELL := /bin/bash
BUILD_DIR ?= build
RELEASE_DIR := $(BUILD_DIR)/release
TEST_DIR := $(BUILD_DIR)/test
RELEASE_TEST_DIR := $(BUILD_DIR)/test-release
FUZZ_DIR := $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# ccache makes a rebuild of what was compiled before nearly free, in another
# clone of the tree too: paths under the tree are hashed relative to it.
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_FLAGS := -G Ninja $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

PACKAGES := build-essential cmake ninja-build ccache pkg-config zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev libacl1-dev time \
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev \
            qt6-base-dev qt6-multimedia-dev libgl-dev libgme-dev libsoxr-dev libadplug-dev libarchive-dev librtmidi-dev clang libclang-rt-14-dev

.PHONY: run test deps build build-test clean bench fuzz

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	  else \
	    echo "Missing packages. Run as root:"; \
	    echo "  apt-get install -y $$missing"; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DTONECAP_TESTS=OFF >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)

build-test: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DTONECAP_SANITIZE=ON -DTONECAP_BENCH=OFF >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	cmake -S . -B $(RELEASE_TEST_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DTONECAP_GUI=OFF -DTONECAP_BENCH=OFF >/dev/null
	cmake --build $(RELEASE_TEST_DIR) -j $(JOBS) --target tonecap_oom_tests

run: build
	@bash tools/run-examples.sh $(RELEASE_DIR)

# The sanitizer build runs every test; the release build runs the
# allocation-failure test again, where large buffers are mapped, not allocated.
test: build-test
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	$(RELEASE_TEST_DIR)/tests/tonecap_oom_tests --gtest_brief=1

bench: build
	@bash bench/run.sh $(RELEASE_DIR)

# libFuzzer runs (clang, sanitizers) of every target in fuzz/, one after the
# other, FUZZ_SECONDS each: new inputs go to $(FUZZ_DIR)/corpus-<target>,
# crashes to $(FUZZ_DIR)/artifacts; fuzz/corpus (parse, logs) and
# fuzz/corpus-<target> seed them.
FUZZ_TARGETS ?= parse logs gzip run presets adplug registers
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTONECAP_FUZZ=ON -DTONECAP_SANITIZE=ON -DTONECAP_GUI=OFF -DTONECAP_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix tonecap_fuzz_,$(FUZZ_TARGETS))
	mkdir -p $(FUZZ_DIR)/artifacts
	@set -e; for t in $(FUZZ_TARGETS); do \
	  seeds=fuzz/corpus-$$t; if [ $$t = parse ] || [ $$t = logs ]; then seeds=fuzz/corpus; fi; \
	  len=4096; if [ $$t = gzip ]; then len=1048576; fi; \
	  mkdir -p $(FUZZ_DIR)/corpus-$$t; \
	  echo "== fuzz $$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/fuzz/tonecap_fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=$$len -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- $(FUZZ_DIR)/corpus-$$t $$seeds; \
	done

clean:
	rm -rf $(BUILD_DIR)
