# Entry points; everything else is CMake presets (see README).
.PHONY: deps build test run demo bench sanitizers clean

PRESET ?= default
JOBS ?= $(shell nproc)

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Every test, in a headless session.
test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The utility, for a real controller.
run: build
	./build/$(PRESET)/ui/ravavu

# The utility beside a virtual controller.
demo: build
	./scripts/demo.sh build/$(PRESET)

sanitizers:
	$(MAKE) test PRESET=asan
	$(MAKE) test PRESET=tsan

clean:
	rm -rf build
