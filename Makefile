# The two entry points: `make play` and `make test`. Each sets up what the machine is missing.
BUILD_RELEASE := build/release
BUILD_TEST := build/test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?=

.PHONY: play test build clean

play:
	@tools/setup-deps.sh play
	@cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_RELEASE) -j $(JOBS) --target tavoline
	@$(BUILD_RELEASE)/tavoline $(ARGS)

build:
	@tools/setup-deps.sh play
	@cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_RELEASE) -j $(JOBS)

test:
	@tools/setup-deps.sh test
	@cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DTAVOLINE_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)
	@cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
