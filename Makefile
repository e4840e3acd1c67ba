# The two commands a user needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/showcase.wrl

.PHONY: all build run test bench fuzz gallery clean x3d-catalogue

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

SCENE = $(BUILD)/$(notdir $(EXAMPLE:.wrl=))

# Converts the showcase scene and, where POV-Ray is installed, renders it.
run: build
	./$(BUILD)/quarzel $(EXAMPLE) $(SCENE).pov
	@echo "Wrote $(SCENE).pov"
	@if command -v povray >/dev/null 2>&1; then \
	  povray +I$(SCENE).pov +O$(SCENE).png +W800 +H600 +A0.3 -D -V </dev/null >$(SCENE).log 2>&1 \
	    && echo "Rendered the picture: $(SCENE).png" \
	    || { echo "POV-Ray failed; see $(SCENE).log"; exit 1; }; \
	else echo "Install POV-Ray (apt-get install povray) to render it: povray +I$(SCENE).pov +W800 +H600 +A"; fi

# The whole suite runs twice: on the Release build, and built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUARZEL_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARZEL_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bench/run.sh $(BUILD)

FUZZ_SECONDS ?= 60
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARZEL_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_quarzel
	fuzz/seed.sh . build-fuzz/seeds
	mkdir -p build-fuzz/corpus build-fuzz/findings
	cd build-fuzz && fuzz/fuzz_quarzel -max_total_time=$(FUZZ_SECONDS) -dict=../fuzz/vrml.dict \
	  -max_len=4096 -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 \
	  -fork=$(JOBS) -ignore_crashes=1 -artifact_prefix=findings/ corpus seeds

gallery: build
	docs/render_gallery.sh $(BUILD)/quarzel

# X3D's node catalogue, made again from X3D's model (X3D_MODEL).
X3D_MODEL ?= ../shared/x3d/X3dUnifiedObjectModel-4.0.xml
x3d-catalogue:
	python3 tools/x3d_catalogue.py $(X3D_MODEL) > src/x3d_catalogue.inc

clean:
	rm -rf $(BUILD)
