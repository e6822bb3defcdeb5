// The seven settings in the registry: read once at start, written once at the ordered quit.
//
// Every value goes through accessSetting on its own, so one failed access leaves the others
// untouched. Values are taken as stored: the registry's type is not compared and numbers get
// no range test. A load and a save each wait for a database held by another program only
// briefly in all; what the load could not read is not written back unless the user changed it.
#include "app/settings_store.h"

#include <iterator>

#include "app/app_state.h"
#include "app/variant.h"
#include "platform/registry.h"

namespace {

constexpr uint32_t NUMBER_SIZE = 4;
constexpr uint32_t LAST_PLAYED_READ_SIZE = 520;  // 260 wide characters with the terminator

struct NumberSetting {
    const char16_t* name;
    int32_t Settings::*field;
    int32_t fallback;
};

// The read and write order.
constexpr NumberSetting NUMBER_SETTINGS[] = {
    {u"Volume", &Settings::volume, 50},
    {u"Shuffle", &Settings::shuffle, 0},
    {u"Repeat", &Settings::repeat, REPEAT_OFF},
    {u"Clicker", &Settings::clicker, 1},
    {u"BackLight", &Settings::backlight, 0},
    {u"Shell", &Settings::shell, SHELL_CLASSIC},
};
constexpr const char16_t* LAST_PLAYED_NAME = u"LastPld";
constexpr uint32_t LAST_PLAYED_BIT = 1u << std::size(NUMBER_SETTINGS);

// How long a load, or a save, may wait in all for a database that another program holds: the
// window shows, and the quit ends, within about a second.
constexpr int REGISTRY_WAIT_MS = 200;

bool unreachable() { return platform::lastRegistryFailure() == platform::RegistryFailure::Unavailable; }

// The registry holds numbers and texts little-endian whatever the machine.
void putNumber(uint8_t* bytes, int32_t value) {
    uint32_t word = uint32_t(value);
    for (int index = 0; index < 4; ++index) bytes[index] = uint8_t(word >> (8 * index));
}

int32_t takeNumber(const uint8_t* bytes) {
    uint32_t word = 0;
    for (int index = 0; index < 4; ++index) word |= uint32_t(bytes[index]) << (8 * index);
    return int32_t(word);
}

// False when the registry was out of reach.
bool readLastPlayed(Settings& settings) {
    settings.lastPlayed.clear();
    uint8_t bytes[LAST_PLAYED_READ_SIZE] = {};
    if (!accessSetting(RegistryDirection::Read, LAST_PLAYED_NAME, platform::REGISTRY_STRING, bytes, sizeof bytes)) {
        return !unreachable();
    }
    // 260 characters without a terminator would fill the buffer exactly: that is too long as well.
    platform::PathText text;
    for (uint32_t index = 0; index + 1 < LAST_PLAYED_READ_SIZE; index += 2) {
        char16_t unit = char16_t(bytes[index] | (bytes[index + 1] << 8));
        if (unit == u'\0') {
            settings.lastPlayed = text;
            return true;
        }
        text.appendUnit(unit);
    }
    return true;
}

void writeLastPlayed(const Settings& settings) {
    uint8_t bytes[2 * platform::PathText::capacity()] = {};
    uint32_t size = 0;
    for (char16_t unit : settings.lastPlayed.view()) {
        bytes[size++] = uint8_t(unit);
        bytes[size++] = uint8_t(unit >> 8);
    }
    size += 2;  // the terminator, already zero
    accessSetting(RegistryDirection::Write, LAST_PLAYED_NAME, platform::REGISTRY_STRING, bytes, size);
}

}  // namespace

bool accessSetting(RegistryDirection direction, std::u16string_view name, uint32_t type, void* buffer, uint32_t size) {
    platform::RegistryKey* key = platform::openOrCreateKey(VARIANT.registryKey);
    if (!key) return false;
    bool done = false;
    if (direction == RegistryDirection::Read) {
        uint32_t readSize = size;
        done = platform::readValue(key, name, nullptr, buffer, &readSize);
    } else {
        done = platform::writeValue(key, name, type, buffer, size);
    }
    platform::closeKey(key);
    return done;
}

void loadSettings() {
    Settings& settings = appState.settings;
    SettingsLoad& load = appState.settingsLoad;
    load.unread = 0;
    platform::startRegistryDeadline(REGISTRY_WAIT_MS);
    for (size_t index = 0; index < std::size(NUMBER_SETTINGS); ++index) {
        const NumberSetting& number = NUMBER_SETTINGS[index];
        uint8_t bytes[NUMBER_SIZE] = {};
        bool read = accessSetting(RegistryDirection::Read, number.name, platform::REGISTRY_NUMBER, bytes, NUMBER_SIZE);
        settings.*number.field = read ? takeNumber(bytes) : number.fallback;
        if (!read && unreachable()) load.unread |= 1u << index;
    }
    if (!readLastPlayed(settings)) load.unread |= LAST_PLAYED_BIT;
    platform::endRegistryDeadline();
    load.values = settings;
}

void saveSettings() {
    const Settings& settings = appState.settings;
    const SettingsLoad& load = appState.settingsLoad;
    platform::startRegistryDeadline(REGISTRY_WAIT_MS);
    for (size_t index = 0; index < std::size(NUMBER_SETTINGS); ++index) {
        const NumberSetting& number = NUMBER_SETTINGS[index];
        if ((load.unread & (1u << index)) && settings.*number.field == load.values.*number.field) continue;
        uint8_t bytes[NUMBER_SIZE];
        putNumber(bytes, settings.*number.field);
        accessSetting(RegistryDirection::Write, number.name, platform::REGISTRY_NUMBER, bytes, NUMBER_SIZE);
    }
    if (!(load.unread & LAST_PLAYED_BIT) || !settings.lastPlayed.equals(load.values.lastPlayed.view())) {
        writeLastPlayed(settings);
    }
    platform::endRegistryDeadline();
}
