# KelvoraHub: `make run` starts the application, `make test` runs every test.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: run test bench fuzz deps ui backend release-build sanitize-build install unit-test sanitize-test ui-lint ui-test e2e-test clean

run: backend
	./$(BUILD)/kelvora_hub

# The two C++ builds run side by side: the sanitizer build at a lower
# priority, so it takes the cores that the release build leaves idle while
# its last, longest units compile, and the release build ends no later.
test: ui testing/peers/node_modules/.package-lock.json lint/node_modules/.package-lock.json
	$(MAKE) -j2 release-build sanitize-build
	$(MAKE) unit-test sanitize-test ui-lint ui-test e2e-test

bench: backend
	./scripts/bench.sh $(BUILD)

# Mutation fuzzing of the parsers (not part of `make test`); FUZZ_SECONDS per target.
fuzz: deps
	./scripts/fuzz.sh $(FUZZ_BUILD) $(JOBS)

# Installs the Debian packages of deps/debian.txt that are missing.
deps:
	@./scripts/install-deps.sh deps/debian.txt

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

backend: ui testing/peers/node_modules/.package-lock.json
	$(MAKE) release-build

release-build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	./scripts/timed.sh backend-build cmake --build $(BUILD) -j $(JOBS)

# Installs the program, its icon and desktop entry under $(DESTDIR)$(PREFIX) and
# makes the entry the handler of kelvorahub:// links (social sign-in returns
# through them). The program is built first when it is missing.
PREFIX ?= /usr/local
APPLICATIONS = $(DESTDIR)$(PREFIX)/share/applications
install:
	@test -x $(BUILD)/kelvora_hub || $(MAKE) backend
	install -Dm755 $(BUILD)/kelvora_hub $(DESTDIR)$(PREFIX)/bin/kelvora_hub
	install -Dm644 packaging/tech.kelvora.hub.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/tech.kelvora.hub.svg
	mkdir -p $(APPLICATIONS)
	sed 's|@PREFIX@|$(PREFIX)|' packaging/tech.kelvora.hub.desktop.in > $(APPLICATIONS)/tech.kelvora.hub.desktop
	update-desktop-database $(APPLICATIONS)
	xdg-mime default tech.kelvora.hub.desktop x-scheme-handler/kelvorahub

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
ui-lint: lint/node_modules/.package-lock.json
	./scripts/timed.sh ui-lint sh -c 'cd ui && npm run --silent lint && cd ../e2e && npm run --silent lint'

ui-test:
	cd ui && ../scripts/timed.sh ui-test npx vitest run

e2e-test:
	./scripts/timed.sh e2e-test ./scripts/e2e.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) ui/dist
