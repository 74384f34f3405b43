# Two set-up commands: `make run` starts the intro, `make test` runs the whole
# suite (a normal build and an AddressSanitizer + UBSan build). Each installs
# what is missing first. `make bench` runs the benchmarks.

JOBS   ?= $(shell nproc)
BUILD  ?= build
ASAN   ?= build-asan

.PHONY: all deps build build-asan run test bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DBRISKEN_SANITIZE=ON -DBRISKEN_BENCH=OFF

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)

run: build
	@$(BUILD)/brisken-intro

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/brisken-bench
	bench/window_cpu.sh $(BUILD) 10
	bench/terminal_cpu.sh $(BUILD) 10

clean:
	rm -rf $(BUILD) $(ASAN)
