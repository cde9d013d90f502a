# Front door of the build.  CMake does the work; these targets fix the build
# directories, the settings and the order of the steps.
#
#   make deps                              install the Debian packages needed
#   make efi HOST=<host> SHA256=<64 hex>   the deployable build/efi/HttpsTest.efi
#   make test                              deps, host tests + real-firmware tests
#   make run                               five test cycles in QEMU against a local HTTPS server
#   make bench                             benchmarks: host and real firmware, docs/benchmarks.md
#   make clean                             remove build/

BUILD     ?= build
EFI_DIR   := $(BUILD)/efi
TEST_DIR  := $(BUILD)/test
RUN_DIR   := $(BUILD)/run
BENCH_DIR := $(BUILD)/bench

CMAKE  ?= cmake
PYTHON ?= python3
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
# The benchmark page's chart needs Debian's matplotlib, which only the
# system's own interpreter sees.
PAGE_PYTHON ?= $(if $(wildcard /usr/bin/python3),/usr/bin/python3,$(PYTHON))
# The real-firmware benchmark: test file size and the most rounds it may take.
BENCH_FILE_SIZE ?= 67108864
BENCH_ROUNDS    ?= 3

# The image for the tests and for `make run` talks to the local HTTPS server
# of tests/e2e, which QEMU's restricted user network reaches at this address
# (no DNS there, so an IP literal), and expects the digest of its test file.
TEST_HOST        := 10.0.2.100
TEST_FILE_DIGEST := $(PYTHON) tests/e2e/test_file.py --digest-only

DEPS_PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev \
                 openssl binutils qemu-system-x86 ovmf mtools dosfstools nginx-light socat \
                 python3 file
# docs/benchmarks.png (make bench) is drawn with matplotlib.
DEPS_PACKAGES += python3-matplotlib
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
# bench/host_figures.py (run by `make bench`) counts instructions with callgrind.
DEPS_PACKAGES += valgrind

# The two build settings of `make efi` count only when given to make: HOST
# is also a common shell variable holding the build machine's own name.
ifeq ($(origin HOST),environment)
HOST :=
endif
ifeq ($(origin SHA256),environment)
SHA256 :=
endif
export HOST SHA256

.PHONY: help deps efi check-settings test run bench clean

help:
	@sed -n 's/^#   //p' $(firstword $(MAKEFILE_LIST))

## Packages: only the missing ones are installed, so a second run is quick.
deps:
	@missing=""; \
	for package in $(DEPS_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$package" 2>/dev/null | grep -q '^install ok installed$$' \
	    || missing="$$missing $$package"; \
	done; \
	if [ -z "$$missing" ]; then \
	  echo "deps: all packages present"; \
	else \
	  echo "deps: installing$$missing"; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

## The deployable image.  The settings are checked here first so a typo fails
## at once with the setting's name; CMake checks them fully (host syntax, URL
## length) and fails configuration with the same names.
efi: check-settings
	$(CMAKE) -S . -B $(EFI_DIR) -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST="$$HOST" -DHTTPS_TEST_SHA256="$$SHA256"
	$(CMAKE) --build $(EFI_DIR)
	@echo "EFI application: $(EFI_DIR)/HttpsTest.efi"

check-settings:
	@status=0; \
	if [ -z "$$HOST" ]; then \
	  echo "error: HOST is required: the download server's host name or IP literal (optionally :port)," \
	       "e.g. make efi HOST=downloads.example.com SHA256=<64 hex digits>" >&2; \
	  status=1; \
	fi; \
	if [ -z "$$SHA256" ]; then \
	  echo "error: SHA256 is required: the expected SHA-256 of testfile1g.dat, 64 hex digits" >&2; \
	  status=1; \
	elif ! printf '%s' "$$SHA256" | grep -Eqx '[0-9A-Fa-f]{64}'; then \
	  echo "error: SHA256 must be exactly 64 hex digits; got '$$SHA256' ($${#SHA256} characters)" >&2; \
	  status=1; \
	fi; \
	exit $$status

## Host tests (under ASan/UBSan) and the real-firmware tests, all under ctest.
test: deps
	@digest=$$($(TEST_FILE_DIGEST)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -x; \
	$(CMAKE) -S . -B $(TEST_DIR) -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=ON -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST=$(TEST_HOST) -DHTTPS_TEST_SHA256=$$digest
	$(CMAKE) --build $(TEST_DIR)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

## The main job: on a fresh machine install what is needed, build the image
## for the local HTTPS test server (host 10.0.2.100, the test file's digest),
## then tools/run_local.py makes the test file, starts the server on
## 127.0.0.1 and boots the image in OVMF under QEMU with the console on this
## terminal, through the five cycles to the summary.  Without a terminal on
## stdin the final key is pressed for you, so the run ends by itself.
run: deps
	@digest=$$($(TEST_FILE_DIGEST)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -x; \
	$(CMAKE) -S . -B $(RUN_DIR) -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST=$(TEST_HOST) -DHTTPS_TEST_SHA256=$$digest
	$(CMAKE) --build $(RUN_DIR)
	$(PYTHON) tools/run_local.py $(RUN_DIR)/HttpsTest.efi --workdir $(RUN_DIR)/local

## Benchmarks: bench/CMakeLists.txt (enabled by HTTPS_TEST_BUILD_BENCH) puts
## its executables in $(BENCH_DIR)/bench; each is run in turn.  Then the host
## figures (bench/host_figures.py) and the download on real firmware
## (bench/ovmf_bench.py: the image built for the local server and a
## $(BENCH_FILE_SIZE)-byte test file, the bare loop, the shell's http), and
## bench/benchmarks_page.py writes docs/benchmarks.md and its chart.
bench: deps
	@digest=$$($(TEST_FILE_DIGEST) --size $(BENCH_FILE_SIZE)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -ex; \
	$(CMAKE) -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DHTTPS_TEST_BUILD_BENCH=ON \
	  -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST=$(TEST_HOST) -DHTTPS_TEST_SHA256=$$digest; \
	$(CMAKE) --build $(BENCH_DIR); \
	for program in $(BENCH_DIR)/bench/*; do \
	  if [ -f "$$program" ] && [ -x "$$program" ]; then "$$program"; fi; \
	done; \
	$(PYTHON) bench/host_figures.py --build $(BENCH_DIR) --out $(BENCH_DIR)/host.md --json $(BENCH_DIR)/host.json; \
	$(PYTHON) bench/ovmf_bench.py --build-dir $(BENCH_DIR) --work-dir $(BENCH_DIR)/ovmf --size $(BENCH_FILE_SIZE) \
	  --rounds-max $(BENCH_ROUNDS) --json $(BENCH_DIR)/ovmf.json; \
	$(PAGE_PYTHON) bench/benchmarks_page.py --ovmf $(BENCH_DIR)/ovmf.json --host-fragment $(BENCH_DIR)/host.md \
	  --out docs/benchmarks.md --chart docs/benchmarks.png

clean:
	rm -rf $(BUILD)
