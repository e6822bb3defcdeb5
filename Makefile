# make run: install what is missing, build, start the player.
# make test: install what is missing, build, run every test.
# make install: build, then install into PREFIX (/usr/local), through sudo when not root.
# make package: build, then the Debian package build/ravu_<version>_<arch>.deb.
# make package-check: the package checked with lintian and dpkg-deb -c; CHECK=--install (as root, on
#   a machine that may be changed) also installs it, starts Tiko from it and removes it.
BUILD ?= build
PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libpulse-dev libwayland-dev libmpg123-dev libsoxr-dev libflac-dev libvorbis-dev libopusfile-dev \
	libavformat-dev libavcodec-dev libfreetype-dev libfontconfig-dev libsqlite3-dev libsystemd-dev fonts-dejavu-core
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev sox libsox-fmt-mp3 lame mpg123 flac vorbis-tools opus-tools \
	stress-ng eyed3 id3v2 python3-mutagen fonts-wqy-microhei fonts-wqy-zenhei locales-all desktop-file-utils appstream man-db librsvg2-bin \
	xvfb xauth xdotool imagemagick weston dbus playerctl python3 ffmpeg atomicparsley pulseaudio pulseaudio-utils mpv
PACKAGE_PACKAGES := dpkg-dev file
PACKAGE_CHECK_PACKAGES := lintian
PREFIX ?= /usr/local
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
ARGS ?=

.PHONY: all build run test deps test-deps install package package-check clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q && $(SUDO) DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
		if echo " $$missing " | grep -q ' pulseaudio ' && \
				dpkg-query -W -f='$${Status}' pipewire-pulse 2>/dev/null | grep -q 'install ok installed'; then \
			echo "PulseAudio is installed for the tests alone: its user service stays off, the desktop keeps PipeWire"; \
			$(SUDO) systemctl --global disable pulseaudio.service pulseaudio.socket >/dev/null 2>&1 || true; \
		fi; \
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
	ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 300

install: build
	$(SUDO) cmake --install $(BUILD) --prefix $(PREFIX)

package:
	@$(MAKE) --no-print-directory build EXTRA_PACKAGES="$(PACKAGE_PACKAGES)"
	cd $(BUILD) && cpack -G DEB

# Checks the build as it is configured (make build when there is none yet).
package-check:
	@$(MAKE) --no-print-directory deps EXTRA_PACKAGES="$(PACKAGE_PACKAGES) $(PACKAGE_CHECK_PACKAGES)"
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) --no-print-directory build
	cmake --build $(BUILD)
	$(if $(CHECK),$(SUDO)) tools/package_check.sh $(BUILD) $(CHECK)

clean:
	rm -rf $(BUILD)
