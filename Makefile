# Two set-up commands: `make run` starts the intro, `make test` runs the whole
# suite (a normal build and an AddressSanitizer + UBSan build). Each installs
# what is missing first: `make run` only what building and running needs.
# `make bench` runs the benchmarks.

JOBS   ?= $(shell nproc)
PREFIX ?= /usr/local
BUILD  ?= build
ASAN   ?= build-asan
WEB    ?= build-web
DEB    ?= build-deb
# Progress lines, not the recursive make's "Entering directory" chatter; a
# failing step still prints its whole output.
QUIET  := --no-print-directory

.PHONY: all deps-run deps-test deps-web deps-deb configure-run configure-test build build-asan run test bench \
        install deb web fuzz clean

all: build

deps-run:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

deps-web:
	@tools/install-deps.sh web

deps-deb:
	@tools/install-deps.sh deb

# `make run` on a fresh clone configures without the tests; `make test`
# turns them on in the same build directory.
configure-run: deps-run
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBRISKEN_TESTS=OFF -DBRISKEN_BENCH=OFF >/dev/null

configure-test: deps-test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKEN_TESTS=ON -DBRISKEN_BENCH=ON -DBRISKEN_WERROR=ON \
	  -DBRISKEN_WEB_PAGE=$(abspath $(WEB))/brisken-intro.html >/dev/null
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DBRISKEN_SANITIZE=ON -DBRISKEN_TESTS=ON -DBRISKEN_WERROR=ON \
	  -DBRISKEN_BENCH=OFF >/dev/null

build: configure-test
	@cmake --build $(BUILD) -j $(JOBS) -- $(QUIET)

build-asan: configure-test
	@cmake --build $(ASAN) -j $(JOBS) -- $(QUIET)

run: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target brisken-intro -- $(QUIET)
	@$(BUILD)/brisken-intro

test: build build-asan web
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

# make install [PREFIX=/usr/local] [DESTDIR=...]: the programs in PREFIX/bin,
# manual pages, desktop entry, icons, AppStream metadata, licence, README.
install: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target brisken-intro brisken-capture icons docs completions -- $(QUIET)
	@cmake --install $(BUILD) --prefix $(PREFIX)

# make deb: build-deb/brisken-intro_VERSION_ARCH.deb and
# build-deb/brisken-capture_VERSION_ARCH.deb (and their -dbgsym), built by
# Debian's own tools (dpkg-buildpackage, debian/) from a copy of the tree in
# build-deb/src, and the same to the byte wherever the clone is: every time
# stamp is the last commit's (SOURCE_DATE_EPOCH, unless set).
deb: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)
deb: deps-deb
	@rm -rf $(DEB) && mkdir -p $(DEB)/src
	@{ git ls-files -z --cached --others --exclude-standard 2>/dev/null || find . -path ./.git -prune -o \
	     -path './build*' -prune -o -type f -print0; } | tar --null --ignore-failed-read -T - -cf - | tar -xf - -C $(DEB)/src
	@cd $(DEB)/src && DEB_BUILD_OPTIONS="parallel=$(JOBS) $${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc >../build.log 2>&1 || \
	  { tail -n 40 ../build.log; exit 1; }
	@ls $(DEB)/*.deb

bench: build web
	$(BUILD)/bench/brisken-bench
	$(BUILD)/bench/export-bench
	bench/export_vs_ffmpeg.sh $(BUILD)
	bench/window_cpu.sh $(BUILD) 10
	bench/terminal_cpu.sh $(BUILD) 10
	bench/terminal_fps.sh $(BUILD) 5
	bench/terminal_peers.sh $(BUILD) 4
	/usr/bin/python3 bench/terminal_links.py $(BUILD) 6
	bench/key_latency.sh $(BUILD) 20
	bench/window_start.sh $(BUILD) 10
	/usr/bin/python3 bench/web_bench.py $(WEB)/brisken-intro.html $(BUILD)/bench/brisken-bench 10

# make fuzz [FUZZ_SECONDS=60]: the fuzz targets for that long each.
FUZZ_SECONDS ?= 60
fuzz: build
	tests/fuzz/run.sh $(BUILD)/tests/terminal-input-fuzz tests/fuzz/corpus/terminal_input -max_total_time=$(FUZZ_SECONDS)

# make web: build-web/brisken-intro.html, one self-contained page, with
# Debian's emscripten (which finds its Node modules on NODE_PATH).
web: deps-web
	@[ -f $(WEB)/CMakeCache.txt ] || NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB) \
	  -DCMAKE_BUILD_TYPE=Release -DBRISKEN_WERROR=ON >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB) -j $(JOBS) -- $(QUIET)
	@echo "$(WEB)/brisken-intro.html: $$(stat -c %s $(WEB)/brisken-intro.html) bytes"

clean:
	rm -rf $(BUILD) $(ASAN) $(WEB)
