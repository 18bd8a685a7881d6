# KelvoraHub: `make run` starts the application, `make test` runs every test.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
# The pinned Node.js of deps/node, where scripts/node.sh linked it (the
# machine's Node.js being older than the interface's tools support).
export PATH := $(CURDIR)/deps/node/bin:$(PATH)

.PHONY: run test bench fuzz deps ui app backend release-build sanitize-build install uninstall format-check unit-test sanitize-test ui-lint ui-test e2e-test clean

run: app
	./$(BUILD)/kelvora_hub

# The two C++ builds run side by side: the sanitizer build at a lower
# priority, so it takes the cores that the release build leaves idle while
# its last, longest units compile, and the release build ends no later.
test: ui testing/peers/node_modules/.package-lock.json lint/node_modules/.package-lock.json
	$(MAKE) -j2 release-build sanitize-build
	$(MAKE) format-check unit-test sanitize-test ui-lint ui-test e2e-test

bench: backend
	./scripts/bench.sh $(BUILD)

# Mutation fuzzing of the parsers (not part of `make test`); FUZZ_SECONDS per target.
fuzz: deps
	./scripts/fuzz.sh $(FUZZ_BUILD) $(JOBS)

# Installs the Debian packages of deps/debian.txt that are missing, and
# a supported Node.js where the machine's is too old (scripts/node.sh).
deps:
	@./scripts/install-deps.sh deps/debian.txt
	@./scripts/node.sh

ui/node_modules/.package-lock.json: ui/package-lock.json | deps
	cd ui && npm ci --no-audit --no-fund

ui: deps ui/node_modules/.package-lock.json
	cd ui && ../scripts/timed.sh ui-build npm run build

# ESLint and Prettier for ui/ and e2e/, in a package of their own: their
# TypeScript parser needs the compiler API of TypeScript 6, which the
# TypeScript 7 compiler of ui/ and e2e/ does not offer.
lint/node_modules/.package-lock.json: lint/package-lock.json | deps
	cd lint && npm ci --no-audit --no-fund

# The TypeScript fakes of peers that the C++ tests start.
testing/peers/node_modules/.package-lock.json: testing/peers/package-lock.json | deps
	cd testing/peers && npm ci --no-audit --no-fund

# The application alone, as `make run` and `make install` need it.
app: ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j $(JOBS) --target kelvora_hub

# The application with the test program of the window tests, the tests
# built in the release build and the benchmarks.
backend: ui testing/peers/node_modules/.package-lock.json
	$(MAKE) release-build

release-build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	./scripts/timed.sh backend-build cmake --build $(BUILD) -j $(JOBS)

# Installs the program (stripped), its icon, desktop entry and metainfo under
# $(DESTDIR)$(PREFIX). Installed for this machine (no DESTDIR), it also
# refreshes the desktop database and makes the entry the handler of
# kelvorahub:// links (social sign-in returns through them); a package's own
# scripts do that where DESTDIR stages the files.
PREFIX ?= /usr/local
SHARE = $(DESTDIR)$(PREFIX)/share
INSTALLED = $(DESTDIR)$(PREFIX)/bin/kelvora_hub \
	$(SHARE)/icons/hicolor/scalable/apps/tech.kelvora.hub.svg \
	$(SHARE)/applications/tech.kelvora.hub.desktop \
	$(SHARE)/metainfo/tech.kelvora.hub.metainfo.xml
install:
	@test -x $(BUILD)/kelvora_hub || $(MAKE) app
	install -Dm755 -s $(BUILD)/kelvora_hub $(DESTDIR)$(PREFIX)/bin/kelvora_hub
	install -Dm644 packaging/tech.kelvora.hub.svg $(SHARE)/icons/hicolor/scalable/apps/tech.kelvora.hub.svg
	install -Dm644 packaging/tech.kelvora.hub.metainfo.xml $(SHARE)/metainfo/tech.kelvora.hub.metainfo.xml
	mkdir -p $(SHARE)/applications
	sed 's|@PREFIX@|$(PREFIX)|' packaging/tech.kelvora.hub.desktop.in > $(SHARE)/applications/tech.kelvora.hub.desktop
	@if [ -z "$(DESTDIR)" ]; then \
		update-desktop-database $(SHARE)/applications; \
		xdg-mime default tech.kelvora.hub.desktop x-scheme-handler/kelvorahub; \
	fi

# Removes what `install` put there; in a staged tree, the folders it leaves empty too.
uninstall:
	rm -f $(INSTALLED)
	@if [ -n "$(DESTDIR)" ]; then find "$(DESTDIR)" -mindepth 1 -depth -type d -empty -delete; \
	else update-desktop-database $(SHARE)/applications; fi

unit-test:
	./scripts/timed.sh unit-test ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The C++ tests again, built with AddressSanitizer and UBSan in their own
# folder; it embeds the ui/dist already built.
sanitize-build: ui/dist/index.html
	./scripts/timed.sh sanitize-build nice -n 10 ./scripts/sanitize-build.sh $(SANITIZE_BUILD) $(JOBS)

sanitize-test: ui/dist/index.html
	./scripts/timed.sh sanitize-test ./scripts/sanitize-test.sh $(SANITIZE_BUILD) $(JOBS)

ui/dist/index.html:
	$(MAKE) ui

# ESLint over the interface and the window tests (the React hooks rules among them).
# Every file in the house form (scripts/format.sh --fix writes it).
format-check: lint/node_modules/.package-lock.json
	./scripts/timed.sh format-check ./scripts/format.sh

ui-lint: lint/node_modules/.package-lock.json
	./scripts/timed.sh ui-lint sh -c 'cd ui && npm run --silent lint && cd ../e2e && npm run --silent lint'

ui-test:
	cd ui && ../scripts/timed.sh ui-test npx vitest run

e2e-test:
	./scripts/timed.sh e2e-test ./scripts/e2e.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) ui/dist
