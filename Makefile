# make run: install what is missing, build, start the player.
# make test: install what is missing, build, run every test.
BUILD ?= build
PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libmpg123-dev libsoxr-dev libflac-dev libvorbis-dev libopusfile-dev \
	libfreetype-dev libfontconfig-dev libsqlite3-dev fonts-dejavu-core
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev sox libsox-fmt-mp3 lame mpg123 flac vorbis-tools opus-tools \
	stress-ng eyed3 id3v2 python3-mutagen fonts-wqy-microhei locales-all
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
ARGS ?=

.PHONY: all build run test deps test-deps clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q && $(SUDO) DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

test-deps:
	@$(MAKE) --no-print-directory deps EXTRA_PACKAGES="$(TEST_PACKAGES)"

# The programs alone: no test or benchmark is built, so their libraries need not be there.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DRAVU_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)

run: build
	./$(BUILD)/ravu $(ARGS)

test: test-deps
	cmake -S . -B $(BUILD) -G Ninja -DRAVU_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	tools/make_fixtures.sh $(BUILD)/fixtures
	ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 300

clean:
	rm -rf $(BUILD)
