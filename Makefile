# Front door of the build.  CMake does the work; these targets fix the build
# directories, the settings and the order of the steps.
#
#   make deps                              install the Debian packages needed
#   make efi HOST=<host> SHA256=<64 hex>   the deployable build/efi/HttpsTest.efi
#   make efi ... SIGN_KEY=<key.pem> SIGN_CERT=<cert.pem>
#                                          also the signed, verified build/efi/HttpsTest.signed.efi
#   make efi ... UNATTENDED=<seconds>      an unattended image: each prompt takes its default after
#                                          <seconds> (1-3600) without a key; 0 or absent: it waits
#   make efi ... IP=6                      an image that brings the interfaces up over IPv6 (HOST a
#                                          bracketed IPv6 literal such as [fd77:9::1], or a name by AAAA)
#   make efi ... LOG_UPLOAD=<https URL of a folder>
#                                          each run's log also PUT to <folder>/<MAC>-<UTC time>-<run>.log
#   make efi ... TLS_AUDIT=<first port>    an audit image: after the cycles a TLS audit of the firmware's
#                                          certificate checks on ports <first port> to <first port>+9 of HOST
#   make stick HOST=<host> SHA256=<64 hex> build/stick/stick.img, a USB stick image (SIGN_* too)
#   make stick IMAGE=<file.efi>            the same for an image built before
#   make check-server HOST=<host> [CA=ca.pem] [SHA256=<64 hex>] [CONNECT=addr:port] [PORT=n]
#                     [FIRMWARE=2022.11|2025.02|both] [DOWNLOAD_SECONDS=s]
#                                          check the download server before the lab day
#   make check-server HOST=<host> CA=ca.pem AUDIT=<first port> [CONNECT=addr]
#                                          check the TLS audit server: each port presents exactly its fault
#   make audit-server HOST=<host> AUDIT=<first port> [CA=ca.pem CA_KEY=ca.key] [LISTEN=addr]
#                                          make the audit's certificates and serve them with nginx (Ctrl-C ends)
#   make test                              deps, host tests + real-firmware tests
#   ... FIRMWARE=2022.11|2025.02           make run, test, lab, picture, bench on that OVMF generation
#                                          (default 2022.11; make test: both, some tests on 2025.02 too)
#   make run                               five test cycles in QEMU against a local HTTPS server
#   make bench                             benchmarks: host and real firmware, docs/benchmarks.md
#   make bench IP=6                        the application / bare loop ratio over IPv6 (root, lab namespace)
#   make bench-report                      only the report of 1,000 boot.logs, its part of docs/benchmarks.md
#   make report LOGS="a.log pc2/boot.log"  summary of boot.log files [CSV=file] [HTML=dir] [JUNIT=file] [SUMMARY=1];
#                                          LOGS=<folder>: every boot.log under it (e.g. LOGS=build/lab/last)
#   make clean                             remove build/
#   make run SIZE=<bytes>                  make run with a test file of that size (1073741824: 1 GiB)
#   make picture                           docs/console.png and docs/boot-log-sample.txt from a real run
#   make lab [PCS=3] [SIZE=<bytes>] [NICS="virtio e1000 e1000e vmxnet3"] [LOSS=<%>] [DELAY=<ms>] [NETBOOT=1]
#                                          PCs at once on a lab network (DHCP, DNS, the server by name;
#                                          root), their status, then the report; each run in a folder of its
#                                          own under build/lab/runs, build/lab/last the newest (HTML in report/).
#                                          NETBOOT=1: no disk, no stick: HTTPS Boot from the lab server,
#                                          the logs uploaded to build/lab/last/net/uploads, reported from there
#                                          rtl8139 and pcnet are left out: their option ROMs run at
#                                          ~160 KB/s and time out every few per cent (R needed)
#   make lab IP=6 [...]                    the same over IPv6: router advertisements and stateful DHCPv6
#                                          (DHCPv4 beside them), the server by its AAAA record
#   make run IP=6 [SIZE=<bytes>]           one PC over IPv6: QEMU's user network has no way to a local
#                                          IPv6 server, so this is `make lab IP=6 PCS=1 NICS=virtio` (root)

BUILD     ?= build
EFI_DIR   := $(BUILD)/efi
TEST_DIR  := $(BUILD)/test
RUN_DIR   := $(BUILD)/run
BENCH_DIR := $(BUILD)/bench

CMAKE  ?= cmake
PYTHON ?= python3
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
# The charts of the benchmark page and of the boot.log report need Debian's
# matplotlib: the first of $(PYTHON) and the system's python3 that has it.
MATPLOTLIB_PYTHON = $(shell for python in $(PYTHON) /usr/bin/python3; do \
                      "$$python" -c 'import matplotlib' 2>/dev/null && { echo "$$python"; exit 0; }; \
                    done; echo $(PYTHON))
# The real-firmware benchmark: test file size and the most rounds it may take.
BENCH_FILE_SIZE ?= 67108864
BENCH_ROUNDS    ?= 3
# Runs of each output in the benchmark of the report (1,000 logs).
BENCH_REPORT_REPEATS ?= 3

# The image for the tests and for `make run` talks to the local HTTPS server
# of tests/e2e, which QEMU's restricted user network reaches at this address
# (no DNS there, so an IP literal), and expects the digest of its test file.
TEST_HOST        := 10.0.2.100
TEST_FILE_DIGEST := $(PYTHON) tests/e2e/test_file.py --digest-only

DEPS_PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev \
                 openssl binutils qemu-system-x86 ovmf mtools dosfstools nginx-light socat \
                 python3 file sbsigntool python3-matplotlib chromium python3-junitparser
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
# bench/host_figures.py (run by `make bench`) counts instructions with callgrind.
DEPS_PACKAGES += valgrind
# The lab network of tests/e2e/lab_network.py (tests and `make lab`): DHCP
# and DNS, packet loss, delayed links, and tcpdump to look at them.
DEPS_PACKAGES += dnsmasq-base nftables vde2 tcpdump iproute2

# The build settings of `make efi` count only when given to make: HOST is
# also a common shell variable holding the build machine's own name.
ifeq ($(origin HOST),environment)
HOST :=
endif
ifeq ($(origin SHA256),environment)
SHA256 :=
endif
ifeq ($(origin UNATTENDED),environment)
UNATTENDED :=
endif
ifeq ($(origin IP),environment)
IP :=
endif
ifeq ($(origin LOG_UPLOAD),environment)
LOG_UPLOAD :=
endif
ifeq ($(origin TLS_AUDIT),environment)
TLS_AUDIT :=
endif
export HOST SHA256 UNATTENDED IP LOG_UPLOAD TLS_AUDIT

# Optional signing of `make efi` (and `make stick`): the key and its
# certificate, taken relative to this directory; CMake checks them. Their
# paths may hold spaces, so they reach the recipes through the environment
# and the shell makes them absolute, never make's word functions.
export SIGN_KEY SIGN_CERT
SIGN_PATHS       = sign_key=$${SIGN_KEY:+$$(realpath -ms -- "$$SIGN_KEY")}; \
                   sign_cert=$${SIGN_CERT:+$$(realpath -ms -- "$$SIGN_CERT")}
EFI_SIGNED_IMAGE := $(EFI_DIR)/HttpsTest.signed.efi

.PHONY: help deps efi check-settings check-server test run bench bench-report report clean

help:
	@sed -n 's/^#   //p' $(firstword $(MAKEFILE_LIST))

# OVMF 2025.02, Debian 13's ovmf package, fetched by `make deps` into the
# build tree beside the system's 2022.11 (tools/fetch_ovmf.py); the harness
# of tests/e2e finds it through HTTPS_TEST_OVMF_2025_DIR.
FIRMWARE_2025_DIR := $(abspath $(BUILD)/firmware/ovmf-2025.02)
export HTTPS_TEST_OVMF_2025_DIR := $(FIRMWARE_2025_DIR)

# The OVMF generation: FIRMWARE=2022.11 (Debian 12's, the system's) or
# 2025.02 (Debian 13's, fetched by `make deps`) for `make run`, `lab`,
# `picture` and `bench` (default 2022.11), and the one generation `make
# test` runs its OVMF tests on (default: both, tests/e2e/CMakeLists.txt
# says which tests run on 2025.02 too).  The tools take it from the
# harness's HTTPS_TEST_FIRMWARE.
export FIRMWARE
BOOT_FIRMWARE = HTTPS_TEST_FIRMWARE="$${FIRMWARE:-2022.11}"

.PHONY: check-firmware
check-firmware:
	@case "$$FIRMWARE" in \
	  ''|2022.11|2025.02) ;; \
	  *) echo "error: FIRMWARE must be 2022.11 (Debian 12's OVMF, the system's) or 2025.02" \
	          "(Debian 13's, fetched by make deps), or absent; got '$$FIRMWARE'" >&2; exit 2;; \
	esac

## Packages: only the missing ones are installed, so a second run is quick;
## then OVMF 2025.02 unless already fetched.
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
	@$(PYTHON) tools/fetch_ovmf.py --dest "$(FIRMWARE_2025_DIR)"

## The deployable image.  The settings are checked here first so a typo fails
## at once with the setting's name; CMake checks them fully (host syntax, URL
## length) and fails configuration with the same names.
efi: check-settings
	@$(SIGN_PATHS); set -x; \
	$(CMAKE) -S . -B $(EFI_DIR) -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST="$$HOST" -DHTTPS_TEST_SHA256="$$SHA256" -DHTTPS_TEST_UNATTENDED="$$UNATTENDED" \
	  -DHTTPS_TEST_IP="$$IP" \
	  -DHTTPS_TEST_LOG_UPLOAD="$$LOG_UPLOAD" -DHTTPS_TEST_TLS_AUDIT="$$TLS_AUDIT" \
	  -DHTTPS_TEST_SIGN_KEY="$$sign_key" -DHTTPS_TEST_SIGN_CERT="$$sign_cert"
	$(CMAKE) --build $(EFI_DIR)
	@echo "EFI application: $(EFI_DIR)/HttpsTest.efi"
	@if [ -n "$$SIGN_KEY" ]; then echo "Signed EFI application: $(EFI_SIGNED_IMAGE)"; fi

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
	if [ -z "$$UNATTENDED" ]; then :; \
	elif ! printf '%s' "$$UNATTENDED" | grep -Eqx '0|[1-9][0-9]*'; then \
	  echo "error: UNATTENDED must be the seconds each prompt waits, a whole number from 1 to 3600" \
	       "without sign or leading zeros (0 or absent: the prompts wait for a key); got '$$UNATTENDED'" >&2; \
	  status=1; \
	elif [ $${#UNATTENDED} -gt 4 ] || [ "$$UNATTENDED" -gt 3600 ]; then \
	  echo "error: UNATTENDED=$$UNATTENDED is longer than the 3600 s (an hour) a prompt may wait;" \
	       "give a number from 1 to 3600" >&2; \
	  status=1; \
	fi; \
	if [ -z "$$TLS_AUDIT" ]; then :; \
	elif ! printf '%s' "$$TLS_AUDIT" | grep -Eqx '0|[1-9][0-9]{0,4}' || [ "$$TLS_AUDIT" -gt 65526 ]; then \
	  echo "error: TLS_AUDIT must be the first of the audit's 10 ports, a number from 1 to 65526" \
	       "without sign or leading zeros (0 or absent: no audit); got '$$TLS_AUDIT'" >&2; \
	  status=1; \
	fi; \
	if [ -n "$$IP" ] && [ "$$IP" != 4 ] && [ "$$IP" != 6 ]; then \
	  echo "error: IP must be the IP version the image brings up, 4 (the default) or 6; got '$$IP'" >&2; \
	  status=1; \
	elif [ "$$IP" = 6 ] && printf '%s' "$$HOST" | grep -Eq '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+(:|$$)'; then \
	  echo "error: HOST '$$HOST' is an IPv4 literal, which an IPv6 image (IP=6) cannot reach;" \
	       "give a bracketed IPv6 literal such as [fd77:9::1] or a name with an AAAA record" >&2; \
	  status=1; \
	elif [ "$$IP" != 6 ] && printf '%s' "$$HOST" | grep -q '^\['; then \
	  echo "error: HOST '$$HOST' is an IPv6 literal, which an IPv4 image cannot reach: build with IP=6" >&2; \
	  status=1; \
	fi; \
	exit $$status

## The download server, checked from this machine for what the firmware's
## client needs (tools/check_server.py): HOST as for `make efi`, CA the CA
## certificate the firmware gets, SHA256 the digest the image is built with;
## CONNECT=addr:port reaches another address (e.g. a local server) while
## checking HOST's name, PORT the server's port, FIRMWARE the OVMF generation
## judged (2022.11, 2025.02 or both), DOWNLOAD_SECONDS the longest download
## for the digest.  Those count only when given to make, as HOST and SHA256
## do.  make's own exit status is 2 for any failed recipe, so the last line
## says which the tool's status was: 1, the server fails; 2, bad settings.
CHECK_SERVER_ARGS = $(if $(filter command line,$(origin PORT)),--port "$(PORT)") \
                    $(if $(filter command line,$(origin CONNECT)),--connect "$(CONNECT)") \
                    $(if $(filter command line,$(origin CA)),--ca "$(CA)") \
                    $(if $(filter command line,$(origin FIRMWARE)),--firmware "$(FIRMWARE)") \
                    $(if $(filter command line,$(origin DOWNLOAD_SECONDS)),--download-seconds "$(DOWNLOAD_SECONDS)") \
                    $(if $(filter command line,$(origin AUDIT)),--audit "$(AUDIT)")

check-server:
	@if [ -z "$$HOST" ]; then \
	  echo "error: HOST is required: the download server's host name or IP literal (optionally :port)," \
	       "e.g. make check-server HOST=downloads.example.com CA=ca.pem SHA256=<64 hex digits>" >&2; \
	  exit 2; \
	fi
	@$(PYTHON) tools/check_server.py --advice-for make "$$HOST" $(CHECK_SERVER_ARGS) $${SHA256:+--sha256 "$$SHA256"}; \
	status=$$?; \
	case $$status in \
	  0) ;; \
	  1) echo "check-server: the server fails (tools/check_server.py exit status 1)" >&2 ;; \
	  2) echo "check-server: bad settings (tools/check_server.py exit status 2)" >&2 ;; \
	  *) echo "check-server: tools/check_server.py ended with status $$status" >&2 ;; \
	esac; \
	exit $$status

## The USB stick for a real PC: the image as \EFI\BOOT\BOOTX64.EFI and the
## empty \VarnikLog on a FAT file system without partition table.  Built from
## the settings as `make efi` does (the signed image when SIGN_KEY is given),
## or from IMAGE, an image built before.
STICK_DIR          := $(BUILD)/stick
STICK_BOOT_IMAGE   := $(or $(IMAGE),$(if $(SIGN_KEY),$(EFI_SIGNED_IMAGE),$(EFI_DIR)/HttpsTest.efi))

# The stick image of earlier settings goes first, before the settings are
# checked: a refused setting must not leave it to be taken for the new one.
ifneq ($(filter stick,$(MAKECMDGOALS)),)
$(shell rm -f "$(STICK_DIR)/stick.img")
endif

.PHONY: stick
stick: $(if $(IMAGE),,efi)
	$(PYTHON) tools/make_stick.py --image "$(STICK_BOOT_IMAGE)" --output "$(STICK_DIR)/stick.img"

## Host tests (under ASan/UBSan) and the real-firmware tests, all under ctest.
test: check-firmware deps
	@digest=$$($(TEST_FILE_DIGEST)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -x; \
	$(CMAKE) -S . -B $(TEST_DIR) -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=ON -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST=$(TEST_HOST) -DHTTPS_TEST_SHA256=$$digest -DHTTPS_TEST_FIRMWARE="$$FIRMWARE"
	$(CMAKE) --build $(TEST_DIR)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

## The main job: on a fresh machine install what is needed, build the image
## for the local HTTPS test server (host 10.0.2.100, the test file's digest),
## then tools/run_local.py makes the test file, starts the server on
## 127.0.0.1 and boots the image in OVMF under QEMU with the console on this
## terminal, through the five cycles to the summary.  Without a terminal on
## stdin the keys are pressed for you (Esc at a retry prompt after 10 s, a
## key at the last one), so the run ends by itself; SIGTERM ends what it
## started, as Ctrl-C does.
## SIZE (bytes) sets the test file's size: it goes into the digest the image
## is built with, the file the server serves and the guest's memory.
ifeq ($(IP),6)
run:
	$(MAKE) lab IP=6 PCS=1 NICS=virtio $(if $(SIZE),SIZE=$(SIZE))
else
run: run-image
	$(BOOT_FIRMWARE) $(PYTHON) tools/run_local.py $(RUN_DIR)/HttpsTest.efi --workdir $(RUN_DIR)/local $(RUN_SIZE_ARG) \
	  $(if $(TLS_AUDIT),--tls-audit "$(TLS_AUDIT)")
endif

run-image: check-size check-firmware deps
	@digest=$$($(TEST_FILE_DIGEST) $(RUN_SIZE_ARG)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -x; \
	$(CMAKE) -S . -B $(RUN_DIR) -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST=$(TEST_HOST) -DHTTPS_TEST_SHA256=$$digest -DHTTPS_TEST_TLS_AUDIT="$$TLS_AUDIT"
	$(CMAKE) --build $(RUN_DIR)

## The TLS audit's server (tools/tls_audit.py): its certificates, one fault
## per port from AUDIT on, and nginx serving them until Ctrl-C.  For a local
## run HOST and the CA default to `make run`'s (10.0.2.100 and the CA of
## $(RUN_DIR)/local/certs), and `make run TLS_AUDIT=<the same port>` in a second
## terminal forwards the audit image's ports here; for a lab, HOST, CA with its
## CA_KEY and LISTEN (the address nginx listens on) name the lab's.
AUDIT_SERVER_DIR := $(BUILD)/audit-server
RUN_CERTS_DIR    := $(RUN_DIR)/local/certs
AUDIT_CA_ARGS     = $(if $(CA),--ca "$(CA)" --ca-key "$(CA_KEY)",--ca "$(RUN_CERTS_DIR)/ca.pem" --ca-key "$(RUN_CERTS_DIR)/ca.key")

.PHONY: audit-server
audit-server:
	@if [ -z "$(AUDIT)" ]; then \
	  echo "error: AUDIT is required: the first of the audit's ports, the image's TLS_AUDIT, e.g. make audit-server AUDIT=8443" >&2; \
	  exit 2; \
	fi
	@if [ -z "$(CA)" ]; then $(PYTHON) tests/e2e/certs.py make "$(RUN_CERTS_DIR)" >/dev/null; fi
	$(PYTHON) tools/tls_audit.py serve --advice-for make --host "$${HOST:-$(TEST_HOST)}" --first-port "$(AUDIT)" --out "$(AUDIT_SERVER_DIR)" \
	  $(AUDIT_CA_ARGS) $(if $(LISTEN),--listen "$(LISTEN)")

.PHONY: run-image check-size picture

## The test file's size for `make run`; empty means the quick default of
## tests/e2e/test_file.py.
SIZE ?=
RUN_SIZE_ARG := $(if $(SIZE),--size $(SIZE))

check-size:
	@if [ -n "$(SIZE)" ] && ! printf '%s' "$(SIZE)" | grep -Eqx '[0-9]+'; then \
	  echo "error: SIZE must be the test file's size in bytes, a whole number (e.g. SIZE=1073741824 for 1 GiB); got '$(SIZE)'" >&2; \
	  exit 1; \
	elif [ -n "$(SIZE)" ] && printf '%s' "$(SIZE)" | grep -Eqx '0+'; then \
	  echo "error: SIZE=$(SIZE): the test file must hold at least 1 byte (e.g. SIZE=1073741824 for 1 GiB)" >&2; \
	  exit 1; \
	fi

## The console picture of the README: a real run at the default size with a
## VGA screen, captured mid-download, and the start of its trace log.
picture:
	$(MAKE) run-image SIZE=
	$(BOOT_FIRMWARE) $(PYTHON) tools/console_picture.py $(RUN_DIR)/HttpsTest.efi --workdir $(RUN_DIR)/picture --out-dir docs

## Benchmarks: bench/CMakeLists.txt (enabled by HTTPS_TEST_BUILD_BENCH) puts
## its executables in $(BENCH_DIR)/bench; each is run in turn.  Then the host
## figures (bench/host_figures.py) and the download on real firmware
## (bench/ovmf_bench.py: the image built for the local server and a
## $(BENCH_FILE_SIZE)-byte test file, the bare loop, the shell's http) on the
## FIRMWARE generation, its figures kept as docs/benchmarks-ovmf-<generation>.json,
## and bench/benchmarks_page.py writes docs/benchmarks.md and its chart, with
## the other generation's kept figures beside where there are some.
## IP=6: the application / bare loop ratio over IPv6 alone (bench/ovmf_bench.py
## --ip 6, root: a lab namespace with router advertisements and DHCPv6, nginx
## on [fd77:9::1], the image built with IP=6 in $(BENCH_DIR)-ipv6), kept as
## docs/benchmarks-ovmf-<generation>-ipv6.json.  The page gets its section
## "IPv6 beside IPv4" here when this generation's IPv4 figures and the host
## and report fragments of a `make bench` are at hand, else at the next one.
BENCH_IPV6_HOST := [fd77:9::1]
ifeq ($(IP),6)
bench: check-firmware deps
	@digest=$$($(TEST_FILE_DIGEST) --size $(BENCH_FILE_SIZE)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -ex; \
	$(CMAKE) -S . -B $(BENCH_DIR)-ipv6 -G Ninja -DCMAKE_BUILD_TYPE=Release -DHTTPS_TEST_BUILD_BENCH=ON \
	  -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  "-DHTTPS_TEST_HOST=$(BENCH_IPV6_HOST)" -DHTTPS_TEST_SHA256=$$digest -DHTTPS_TEST_IP=6; \
	$(CMAKE) --build $(BENCH_DIR)-ipv6; \
	firmware=$${FIRMWARE:-2022.11}; \
	HTTPS_TEST_FIRMWARE=$$firmware $(PYTHON) bench/ovmf_bench.py --ip 6 --build-dir $(BENCH_DIR)-ipv6 \
	  --work-dir $(BENCH_DIR)/ovmf-$$firmware-ipv6 --size $(BENCH_FILE_SIZE) --rounds-max $(BENCH_ROUNDS) \
	  --json $(BENCH_DIR)/ovmf-$$firmware-ipv6.json; \
	cp $(BENCH_DIR)/ovmf-$$firmware-ipv6.json docs/benchmarks-ovmf-$$firmware-ipv6.json; \
	if [ -f docs/benchmarks-ovmf-$$firmware.json ] && [ -f $(BENCH_DIR)/host.md ] && [ -f $(BENCH_DIR)/report.md ]; then \
	  other=$$([ "$$firmware" = 2022.11 ] && echo 2025.02 || echo 2022.11); \
	  $(MATPLOTLIB_PYTHON) bench/benchmarks_page.py --ovmf docs/benchmarks-ovmf-$$firmware.json \
	    $$([ -f docs/benchmarks-ovmf-$$other.json ] && echo --ovmf docs/benchmarks-ovmf-$$other.json) \
	    $$(for kept in docs/benchmarks-ovmf-*-ipv6.json; do [ -f $$kept ] && echo --ovmf-ipv6 $$kept; done) \
	    --host-fragment $(BENCH_DIR)/host.md \
	    --report-fragment $(BENCH_DIR)/report.md --out docs/benchmarks.md --chart docs/benchmarks.png; \
	else \
	  echo "bench: IPv6 figures kept in docs/benchmarks-ovmf-$$firmware-ipv6.json; docs/benchmarks.md gets them at the next make bench"; \
	fi
else
bench: check-firmware deps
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
	firmware=$${FIRMWARE:-2022.11}; other=$$([ "$$firmware" = 2022.11 ] && echo 2025.02 || echo 2022.11); \
	HTTPS_TEST_FIRMWARE=$$firmware $(PYTHON) bench/ovmf_bench.py --build-dir $(BENCH_DIR) \
	  --work-dir $(BENCH_DIR)/ovmf-$$firmware --size $(BENCH_FILE_SIZE) --rounds-max $(BENCH_ROUNDS) \
	  --json $(BENCH_DIR)/ovmf-$$firmware.json; \
	cp $(BENCH_DIR)/ovmf-$$firmware.json docs/benchmarks-ovmf-$$firmware.json; \
	$(MATPLOTLIB_PYTHON) bench/report_bench.py --work-dir $(BENCH_DIR)/report --json $(BENCH_DIR)/report.json \
	  --fragment $(BENCH_DIR)/report.md --repeats $(BENCH_REPORT_REPEATS); \
	$(MATPLOTLIB_PYTHON) bench/benchmarks_page.py --ovmf docs/benchmarks-ovmf-$$firmware.json \
	  $$([ -f docs/benchmarks-ovmf-$$other.json ] && echo --ovmf docs/benchmarks-ovmf-$$other.json) \
	  $$(for kept in docs/benchmarks-ovmf-*-ipv6.json; do [ -f $$kept ] && echo --ovmf-ipv6 $$kept; done) \
	  --host-fragment $(BENCH_DIR)/host.md \
	  --report-fragment $(BENCH_DIR)/report.md --out docs/benchmarks.md --chart docs/benchmarks.png
endif

## The report of boot.log files alone (a few minutes): text, CSV, HTML and
## JUnit of 1,000 generated logs, into its section of docs/benchmarks.md.
bench-report:
	$(MATPLOTLIB_PYTHON) bench/report_bench.py --work-dir $(BENCH_DIR)/report --json $(BENCH_DIR)/report.json \
	  --fragment $(BENCH_DIR)/report.md --repeats $(BENCH_REPORT_REPEATS) --page docs/benchmarks.md

## The report of boot.log files (tools/boot_log_report.py): the summary on the
## terminal (SUMMARY=1: only the summary), CSV=<file> one row per download
## attempt, HTML=<dir> a page with charts (matplotlib), JUNIT=<file> JUnit XML
## for CI (a suite per file, a case per cycle).

report:
	@if [ -z "$(LOGS)" ]; then \
	  echo 'error: LOGS is required: the boot.log files to report, or folders holding them, e.g. make report LOGS="build/run/local/boot.log" or LOGS=build/lab/last' >&2; \
	  exit 2; \
	fi
	@$(MATPLOTLIB_PYTHON) tools/boot_log_report.py $(LOGS) $(if $(CSV),--csv "$(CSV)") $(if $(HTML),--html "$(HTML)") \
	  $(if $(JUNIT),--junit "$(JUNIT)") $(if $(SUMMARY),--summary)

## The lab: the image built for the lab's server name and the test file's
## digest, then tools/lab.py boots the PCs on its network and reports.
LAB_DIR   := $(BUILD)/lab
LAB_HOST  := download.test
LAB_SIZE   = $(or $(SIZE),8388608)
PCS       ?= 3
NICS      ?= virtio e1000 e1000e vmxnet3
LOSS      ?= 0
DELAY     ?= 0
# NETBOOT=1: a lab without sticks; the image also uploads each run's log to
# the lab server (the folder of tests/e2e/lab_network.py's UPLOAD_URL).
LAB_UPLOAD = $(if $(NETBOOT),https://$(LAB_HOST)/upload)

LAB_SETTINGS = --advice-for make --pcs "$(PCS)" --size $(LAB_SIZE) --nics "$(NICS)" --loss "$(LOSS)" --delay "$(DELAY)" \
               --ip "$(or $(IP),4)" $(if $(NETBOOT),--netboot)

.PHONY: lab check-lab
# The lab's settings (and root) checked before anything is built or booted.
check-lab: check-size
	@$(PYTHON) tools/lab.py --check-settings $(LAB_SETTINGS)

lab: check-lab check-firmware deps
	@digest=$$($(TEST_FILE_DIGEST) --size $(LAB_SIZE)) || { echo "error: cannot compute the test file's digest" >&2; exit 1; }; \
	set -ex; \
	$(CMAKE) -S . -B $(LAB_DIR)/image -G Ninja -DHTTPS_TEST_BUILD_HOST_TESTS=OFF -DHTTPS_TEST_BUILD_EFI=ON \
	  -DHTTPS_TEST_HOST=$(LAB_HOST) -DHTTPS_TEST_SHA256=$$digest -DHTTPS_TEST_LOG_UPLOAD=$(LAB_UPLOAD) \
	  -DHTTPS_TEST_IP="$(or $(IP),4)"; \
	$(CMAKE) --build $(LAB_DIR)/image
	$(BOOT_FIRMWARE) $(MATPLOTLIB_PYTHON) tools/lab.py --image $(LAB_DIR)/image/HttpsTest.efi --work-dir $(LAB_DIR) $(LAB_SETTINGS)

clean:
	rm -rf $(BUILD)
