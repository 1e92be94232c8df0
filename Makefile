# make test   bootstrap (when needed), both builds, every test
# make run    the installer's main job against the project's local services
# make bench  every benchmark's figures
QL_DEPS_PREFIX ?= $(HOME)/.cache/quillorane/mingw64
export QL_DEPS_PREFIX

BUILD ?= build
WIN   := $(BUILD)/windows
HOST  := $(BUILD)/host
JOBS  ?= $(shell nproc)
# make run: "window" (the main window) or "silent"
MODE  ?= window

.PHONY: all bootstrap build configure-windows configure-host build-windows build-host test bench run clean

all: build

bootstrap:
	@bash tools/bootstrap.sh

# The two builds share nothing until the tests run: side by side, the host
# build fills the cores the Windows build leaves idle while it links.
build:
	@$(MAKE) --no-print-directory -j2 build-windows build-host

configure-windows: bootstrap
	@[ -f $(WIN)/build.ninja ] || cmake -S . -B $(WIN) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DQL_DEPS_PREFIX=$(QL_DEPS_PREFIX) \
	  -DQL_HOST_BUILD_DIR=$(abspath $(HOST))

configure-host: bootstrap
	@[ -f $(HOST)/build.ninja ] || cmake -S . -B $(HOST) -G Ninja

build-windows: configure-windows
	cmake --build $(WIN) -j $(JOBS)

build-host: configure-host
	cmake --build $(HOST) -j $(JOBS)

# run-tests.sh builds both trees itself (--build): the Wine slots start as
# soon as the Windows build has made what they start from, while it goes on.
test:
	@$(MAKE) --no-print-directory -j2 configure-windows configure-host
	@bash tools/run-tests.sh --build $(HOST) $(WIN) $(JOBS)

# The benchmarks' programs are not part of the build (bench/CMakeLists.txt).
bench: build
	cmake --build $(WIN) -j $(JOBS) --target ql_benches
	cmake --build $(HOST) -j $(JOBS) --target ql_benches
	@bash tools/run-bench.sh $(HOST) $(WIN)

# exec: make passes a TERM on to its recipe's process only, which must be the
# script that stops the run's services, not a shell waiting for it.
run: build
	@QL_RUN_MODE=$(MODE) exec bash tools/run-installer.sh $(HOST) $(WIN)

clean:
	rm -rf $(BUILD)
