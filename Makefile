# Entry points; everything else is CMake presets (see README).
.PHONY: deps build test test-windows windows web release check-reproducible run demo demo-windows \
	demo-web bench sanitizers clean

PRESET ?= default
JOBS ?= $(shell nproc)

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Every test, in a headless session; the page's tests need its files (make web).
test: build web
	ctest --preset $(PRESET) -j $(JOBS)

# The Windows build (MinGW-w64 cross build) and its tests; those that need a controller run
# under Wine beside virtual controllers (tests/wine/).
test-windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# The Windows program, its portable zip and its installer (build/windows/ravavu-VERSION-windows-x64
# .zip and .msi), cross-built with MinGW-w64.
windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target ravavu windows_zip windows_msi \
		ravavu_host_virtual_controller

# Everything a release publishes, in build/release/: the .deb, the Windows zip and installer, the
# page's zip, the SBOM, SHA256SUMS, the provenance, the winget and Scoop manifests; hardened and
# reproducible; signed when given keys (scripts/release.sh).
release: deps
	./scripts/release.sh

# Two releases from two clones of this commit, in other folders, at other times, with another
# umask: byte for byte the same (scripts/check-reproducible.sh).
check-reproducible: deps
	./scripts/check-reproducible.sh

# The page: the core as WebAssembly over WebHID, its static files in build/web/ (Emscripten).
web: deps
	NODE_PATH=/usr/share/nodejs cmake --preset web >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build --preset web -j $(JOBS)

# The page served on 127.0.0.1 and opened in Chromium beside a virtual controller.
demo-web: web
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS) --target virtual-controller
	./scripts/demo-web.sh build/web build/$(PRESET)/virtual-controller/fuse/virtual-controller

# The Windows program under Wine beside a virtual controller.
demo-windows: windows
	./scripts/demo-windows.sh build/windows

# The utility, for a real controller.
run: build
	./build/$(PRESET)/ui/ravavu

# The utility beside a virtual controller.
demo: build
	./scripts/demo.sh build/$(PRESET)

# Benchmarks in their own Release build (one job: the machine is shared); prints one table. The
# Windows rows use the windows preset's build, the page's rows build/web.
bench: deps windows web
	cmake --build --preset windows --target bench_win32_window -j 1 >/dev/null
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVAVU_BUILD_TESTS=OFF \
		-DRAVAVU_BUILD_PACKAGING=OFF >/dev/null
	cmake --build build/bench --target bench_all -j 1 >build/bench/build.log 2>&1 \
		|| { cat build/bench/build.log; exit 1; }
	python3 bench/run_bench.py build/bench --json build/bench/bench-results.json

sanitizers:
	$(MAKE) test PRESET=asan
	$(MAKE) test PRESET=tsan

clean:
	rm -rf build
