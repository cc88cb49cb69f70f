# The two entry points: `make play` and `make test`. Each sets up what the machine is missing.
BUILD_RELEASE := build/release
BUILD_TEST := build/test
BUILD_BENCH := build/bench
BUILD_FUZZ := build/fuzz
BUILD_TSAN := build/tsan
BUILD_RELEASE_CHECK := build/release-check
BUILD_WEB := build/web
# emscripten's JavaScript tools find Debian's acorn (node-acorn) here.
EMENV := NODE_PATH=/usr/share/nodejs
FUZZERS := fuzz_play fuzz_keydecoder fuzz_game fuzz_replay fuzz_net fuzz_door fuzz_relay
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 5
# Debian's python3, which sees the pyte package that tools/setup-deps.sh installs.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?=
# CMake's build runs make below this one, and a make started by another says where it enters and
# leaves on every level; the build is quiet without those lines. The jobserver of an outer `make -j`
# is left out too, as cmake --build is given its own -j.
CMAKE_BUILD := MAKEFLAGS=--no-print-directory cmake --build

.PHONY: play test build release-check web play-web web-bench clean bench fuzz fuzz-smoke fuzz-build fuzz-run corpus format format-check tidy tsan

play:
	@tools/setup-deps.sh play
	@cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF >/dev/null
	@$(CMAKE_BUILD) $(BUILD_RELEASE) -j $(JOBS) --target tavoline
	@$(BUILD_RELEASE)/tavoline $(ARGS)

build:
	@tools/setup-deps.sh play
	@cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF >/dev/null
	@$(CMAKE_BUILD) $(BUILD_RELEASE) -j $(JOBS)

# The game in one web page: build/web/tavoline.html, with Debian's emscripten.
web:
	@tools/setup-deps.sh web
	@$(EMENV) emcmake cmake -S . -B $(BUILD_WEB) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF >/dev/null
	@$(EMENV) $(CMAKE_BUILD) $(BUILD_WEB) -j $(JOBS)
	@echo "web: $(BUILD_WEB)/tavoline.html ($$(wc -c < $(BUILD_WEB)/tavoline.html) bytes)"

# The page served on loopback at a free port; the address to open is printed.
play-web: web
	@node tools/serve.mjs $(BUILD_WEB)

test:
	@tools/setup-deps.sh test
	@$(MAKE) --no-print-directory web
	@cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DTAVOLINE_SANITIZE=ON -DTAVOLINE_WERROR=ON \
		-DTAVOLINE_WEB_BUILD=$(abspath $(BUILD_WEB)) -DTAVOLINE_PAGE=OFF >/dev/null
	@$(CMAKE_BUILD) $(BUILD_TEST) -j $(JOBS)
	@cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory release-check
	@$(MAKE) --no-print-directory format-check
	@$(MAKE) --no-print-directory tidy
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory fuzz-smoke

# A tool a target runs, named in one line when it is missing.
NEED = command -v $(1) >/dev/null 2>&1 || { echo "$@: $(1) is missing; tools/setup-deps.sh test installs it" >&2; exit 1; }

# The release build of `make play` and the benches with warnings as errors: the optimiser inlines
# and follows values across functions, and warns of what the test build never sees.
release-check:
	@cmake -S . -B $(BUILD_RELEASE_CHECK) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF -DTAVOLINE_BENCH=ON -DTAVOLINE_WERROR=ON >/dev/null
	@$(CMAKE_BUILD) $(BUILD_RELEASE_CHECK) -j $(JOBS) >/dev/null
	@echo "release-check: the release build without a warning"

# The tree's own sources, for the format check and clang-tidy.
SOURCES = $(shell find src tests fuzz bench -name '*.cpp' -o -name '*.h' | grep -v /corpus/ | sort)
# The browser's own files are built by emscripten only (make web), with its headers: clang-tidy
# reads the program's sources with the native test build's flags.
WEB_ONLY_SOURCES = src/webmain.cpp src/platform/web/web.cpp src/platform/web/speaker.cpp \
	src/platform/web/remotepage.cpp src/platform/web/lines.cpp src/platform/web/hostpage.cpp
PROGRAM_SOURCES = $(filter-out $(WEB_ONLY_SOURCES),$(filter src/%.cpp,$(SOURCES)))

# The tree as .clang-format writes it; `make format` rewrites what differs.
format-check:
	@$(call NEED,clang-format)
	@clang-format --dry-run --Werror $(SOURCES)
	@echo "format: $(words $(SOURCES)) files as .clang-format writes them"

format:
	@$(call NEED,clang-format)
	@clang-format -i $(SOURCES)

# clang-tidy's checks of .clang-tidy on the program's sources, with the test build's flags. Its
# count of the warnings it hid from the system's headers is left out; its errors are shown.
tidy:
	@$(call NEED,clang-tidy)
	@test -f $(BUILD_TEST)/compile_commands.json || { echo "tidy: configure $(BUILD_TEST) first (make test)"; exit 1; }
	@printf '%s\n' $(PROGRAM_SOURCES) | xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD_TEST) --quiet \
		2>$(BUILD_TEST)/tidy.log || { grep -v 'warnings\? generated\.$$' $(BUILD_TEST)/tidy.log >&2; exit 1; }
	@echo "tidy: $(words $(PROGRAM_SOURCES)) files without a finding"

# The threads of the program under ThreadSanitizer: the speaker's queue between the game and the
# audio callback, and the window's signal thread handing a signal to the game's thread.
TSAN_TESTS_PC := Tone.*
TSAN_TESTS_WINDOW := Window.SigtermEndsTheGameByItselfWithTheRecordingComplete:Window.ClosingTheWindowEndsTheGameAsCtrlCDoes
tsan:
	@cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DTAVOLINE_TSAN=ON -DTAVOLINE_WERROR=ON >/dev/null
	@$(CMAKE_BUILD) $(BUILD_TSAN) -j $(JOBS) --target tavoline tavoline_pc_tests tavoline_window_e2e_tests >/dev/null
	@TSAN_OPTIONS='halt_on_error=1 exitcode=66 second_deadlock_stack=1' $(BUILD_TSAN)/tests/platform/pc/tavoline_pc_tests --gtest_filter='$(TSAN_TESTS_PC)' --gtest_brief=1
	@TSAN_OPTIONS='halt_on_error=1 exitcode=66 second_deadlock_stack=1' $(BUILD_TSAN)/tests/platform/window/tavoline_window_e2e_tests --gtest_filter='$(TSAN_TESTS_WINDOW)' --gtest_brief=1

# The regression corpus of recorded games, made again by the autopilot (after a change to the game
# that is meant to alter them); it says in words what changed in each summary.
corpus:
	@tools/setup-deps.sh test
	@cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DTAVOLINE_SANITIZE=ON -DTAVOLINE_WERROR=ON >/dev/null
	@$(CMAKE_BUILD) $(BUILD_TEST) -j $(JOBS) --target tavoline_corpus
	@$(BUILD_TEST)/tests/tavoline_corpus tests/replay/corpus

# Micro-benchmarks, then the terminal bench against nsnake, bsdgames' worm and the bare loop, three
# interleaved runs of each (about 8 minutes), then the window bench beside xterm (about 5 minutes),
# then the network bench (about 6 minutes; its test hosts need root, loopback alone without), the
# browser's door against the native door (about a minute), then the web bench (about 2 minutes);
# bench/README.md tells what they measure.
bench:
	@tools/setup-deps.sh bench
	@cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF -DTAVOLINE_BENCH=ON >/dev/null
	@$(CMAKE_BUILD) $(BUILD_BENCH) -j $(JOBS)
	@$(BUILD_BENCH)/bench/tavoline_microbench
	@$(BUILD_BENCH)/bench/tavoline_displaybench
	@$(PYTHON) bench/termbench.py --tavoline $(BUILD_BENCH)/tavoline \
		--bareloop $(BUILD_BENCH)/bench/tavoline_bareloop --markdown $(BUILD_BENCH)/termbench.md \
		--json $(BUILD_BENCH)/termbench.json --figures $(BUILD_BENCH)/termbench.figures
	@$(BUILD_BENCH)/bench/tavoline_windowbench $(BUILD_BENCH)/tavoline $(BUILD_BENCH)/termbench.figures \
		| tee $(BUILD_BENCH)/windowbench.md
	@$(PYTHON) bench/netbench.py --tavoline $(BUILD_BENCH)/tavoline --markdown $(BUILD_BENCH)/netbench.md \
		--json $(BUILD_BENCH)/netbench.json
	@$(PYTHON) bench/doorbench.py --tavoline $(BUILD_BENCH)/tavoline --markdown $(BUILD_BENCH)/doorbench.md \
		--json $(BUILD_BENCH)/doorbench.json
	@$(PYTHON) bench/relaybench.py --tavoline $(BUILD_BENCH)/tavoline \
		--watchers $(BUILD_BENCH)/bench/tavoline_relaywatchers --markdown $(BUILD_BENCH)/relaybench.md
	@$(MAKE) --no-print-directory web-bench
	@node bench/web/hostbench.mjs $(BUILD_WEB) $(BUILD_BENCH)/tavoline \
		$(BUILD_BENCH)/bench/tavoline_relaywatchers --markdown $(BUILD_BENCH)/hostbench.md

# The web page against a floor page in headless Chromium (about 2 minutes): weight, start, CPU,
# pace, sound. The intro tune's native samples come from the test build's tool, when it is built.
web-bench: web
	@mkdir -p $(BUILD_BENCH)
	@node bench/web/webbench.mjs $(BUILD_WEB) \
		$(wildcard $(BUILD_TEST)/tests/platform/web/tavoline_tunesamples) \
		--markdown $(BUILD_BENCH)/webbench.md

# The fuzzers: clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz-build:
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVOLINE_SANITIZE=ON -DTAVOLINE_WERROR=ON -DTAVOLINE_TESTS=OFF -DTAVOLINE_FUZZ=ON >/dev/null
	@$(CMAKE_BUILD) $(BUILD_FUZZ) -j $(JOBS) --target $(FUZZERS) >/dev/null

# Each fuzzer for FUZZ_SECONDS (10 minutes); a finding is left in build/fuzz/findings.
fuzz:
	@tools/setup-deps.sh bench
	@$(MAKE) --no-print-directory fuzz-build
	@$(MAKE) --no-print-directory fuzz-run SECONDS=$(FUZZ_SECONDS)

# Each fuzzer for a few seconds: part of `make test`.
fuzz-smoke: fuzz-build
	@$(MAKE) --no-print-directory fuzz-run SECONDS=$(FUZZ_SMOKE_SECONDS)

# The fuzzers run side by side, each with its own corpus and log; then each is reported in turn.
fuzz-run:
	@mkdir -p $(BUILD_FUZZ)/findings
	@for f in $(FUZZERS); do \
		mkdir -p $(BUILD_FUZZ)/corpus/$$f; \
		echo "fuzz: $$f for $(SECONDS) s"; \
		{ $(BUILD_FUZZ)/fuzz/$$f -max_total_time=$(SECONDS) -timeout=25 -len_control=10 \
			-print_final_stats=1 -artifact_prefix=$(BUILD_FUZZ)/findings/$$f- \
			$(BUILD_FUZZ)/corpus/$$f 2>$(BUILD_FUZZ)/$$f.log; \
		  echo $$? > $(BUILD_FUZZ)/$$f.status; } & \
	done; wait; \
	failed=0; \
	for f in $(FUZZERS); do \
		if [ "$$(cat $(BUILD_FUZZ)/$$f.status)" != 0 ]; then \
			tail -40 $(BUILD_FUZZ)/$$f.log; echo "fuzz: $$f found a fault"; failed=1; \
		else \
			grep -E "^stat::number_of_executed_units" $(BUILD_FUZZ)/$$f.log | sed "s/^/fuzz: $$f /"; \
		fi; \
	done; exit $$failed

clean:
	rm -rf build
