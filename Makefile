# make demo   build everything and run every plug-in on a generated programme
# make test   build everything and run the tests and the quick validation
# Both first install the Debian packages the build needs (as root), or print
# the one apt-get line to run.

BUILD ?= build
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
DEMO_OUT ?= demo-out

.PHONY: all deps configure build test demo bench install clean asan tsan

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@if [ -x ./scripts/validate.sh ]; then ./scripts/validate.sh $(BUILD) --quick; fi

demo: build
	@if [ -x $(BUILD)/host/velk-host ]; then \
	    $(BUILD)/host/velk-host demo $(DEMO_OUT) --path $(BUILD)/bundles/Component; \
	    if [ -d "$(BUILD)/bundles/Component/Velk Channel.component" ]; then \
	        $(BUILD)/host/velk-host snapshot "Velk Channel" $(DEMO_OUT)/velk-channel-0.6.png --scale 0.6 \
	            --path $(BUILD)/bundles/Component; \
	    fi; \
	else echo "velk-host is not built yet"; fi

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done; true

# Sanitizer builds, each in its own folder: build everything with the
# sanitizer, run the tests and the quick validation. Reports from JUCE's own
# code that are not ours are listed, with a reason each, in scripts/sanitizers/.
SAN_DIR := $(CURDIR)/scripts/sanitizers
# ThreadSanitizer slows the validator about tenfold: by default it checks the
# threads of two plug-ins in the hosted formats (TSAN_VALIDATE= runs it all).
TSAN_VALIDATE ?= --plugin "Frull De-Esser" --plugin "Velk Channel" --format vst3,lv2 --checks load,process,latency,editor
asan: deps
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVELK_SANITIZE=address -DVELK_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(SAN_DIR)/lsan.supp \
	    ctest --output-on-failure -j $(JOBS)
	# JUCE's LV2 host unloads the plug-ins it ran, so a leak report from one
	# names no code: the validation checks memory errors, ctest leaks too.
	ASAN_OPTIONS=detect_leaks=0 ./scripts/validate.sh build-asan --quick

tsan: deps
	cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVELK_SANITIZE=thread -DVELK_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="suppressions=$(SAN_DIR)/tsan.supp second_deadlock_stack=1" \
	    ctest --output-on-failure -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(SAN_DIR)/tsan.supp second_deadlock_stack=1" ./scripts/validate.sh build-tsan --quick \
	    $(TSAN_VALIDATE)

install: build
	mkdir -p $(HOME)/.lv2 $(HOME)/.vst3
	cp -r $(BUILD)/bundles/LV2/*.lv2 $(HOME)/.lv2/
	cp -r $(BUILD)/bundles/VST3/*.vst3 $(HOME)/.vst3/

clean:
	rm -rf $(BUILD) $(DEMO_OUT)
