// The seven settings in the registry: what a start reads, and what the store does without one.
#include "app/settings_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "platform/registry.h"
#include "tests/app/registry_rows.h"
#include "tests/device.h"

namespace {

constexpr const char* RAVU_KEY = "Software\\Ombrelune\\Ravu";

TEST(SettingsFirstStart, EveryDefaultAndAKeyWithNoValues) {
    ASSERT_TRUE(device::start());
    const Settings& settings = appState.settings;
    EXPECT_EQ(settings.volume, 50);
    EXPECT_EQ(settings.shuffle, 0);
    EXPECT_EQ(settings.repeat, REPEAT_OFF);
    EXPECT_EQ(settings.clicker, 1);
    EXPECT_EQ(settings.shell, SHELL_CLASSIC);
    EXPECT_EQ(settings.backlight, 0);
    EXPECT_TRUE(settings.lastPlayed.isEmpty());
    // This check gives the next one its meaning: valuesOf returns no rows for a database it can't
    // open as well as for a key without values.
    EXPECT_TRUE(registry_rows::keyExists(platform::registryPath(), RAVU_KEY));
    EXPECT_EQ(registry_rows::valuesOf(platform::registryPath(), RAVU_KEY), std::vector<registry_rows::Row>{});
}

// A registry prepared before the start, in a folder of the test's own.
class StoredSettings : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/ravu-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        options.registryFile = folder + "/registry.db";
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Type and bytes go in unchecked, so a test can store values of a wrong size or without a
    // terminator. The key is closed each time, so no handle from here is open when the player
    // starts. A failed ASSERT leaves this helper, not the calling test.
    void store(const char16_t* name, uint32_t type, const std::vector<uint8_t>& bytes) {
        platform::setRegistryPath(options.registryFile);
        platform::RegistryKey* key = platform::openOrCreateKey(u"Software\\Ombrelune\\Ravu");
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(platform::writeValue(key, name, type, bytes.data(), uint32_t(bytes.size())));
        platform::closeKey(key);
    }
    // Writes the number low byte first: 250 becomes FA 00 00 00. A larger size adds zero bytes
    // after it, so 2 with size 8 is 02 and seven zeros. The size must be at least 4, as the loop
    // fills four bytes.
    void storeNumber(const char16_t* name, int32_t value, size_t size = 4) {
        std::vector<uint8_t> bytes(size, 0);
        for (int index = 0; index < 4; ++index) bytes[size_t(index)] = uint8_t(uint32_t(value) >> (8 * index));
        store(name, platform::REGISTRY_NUMBER, bytes);
    }
    void storeText(const char16_t* name, const std::u16string& text, bool terminated = true) {
        std::vector<uint8_t> bytes;
        for (char16_t unit : text) {
            bytes.push_back(uint8_t(unit));
            bytes.push_back(uint8_t(unit >> 8));
        }
        if (terminated) bytes.insert(bytes.end(), {0, 0});
        store(name, platform::REGISTRY_STRING, bytes);
    }
    void removeValue(const char16_t* name) {
        platform::setRegistryPath(options.registryFile);
        platform::RegistryKey* key = platform::openOrCreateKey(u"Software\\Ombrelune\\Ravu");
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(platform::deleteValue(key, name));
        platform::closeKey(key);
    }

    std::string folder;
    device::Options options;
};

TEST_F(StoredSettings, ValuesAreTakenAsStoredAndMissingOnesTakeTheirDefaults) {
    storeNumber(u"Volume", 250);
    storeNumber(u"Shuffle", 1);
    // The eight bytes begin with a valid 2, so a reader that took the first four would give 2. The
    // value is refused whole, and Repeat gets its default.
    storeNumber(u"Repeat", 2, 8);  // longer than a number: not read
    storeNumber(u"BackLight", 7);
    storeNumber(u"Shell", 2);
    // Stored as 0 and then deleted, so that a deleted value is shown to count as missing: the
    // start gives the default 1, not the old 0.
    storeNumber(u"Clicker", 0);
    removeValue(u"Clicker");
    storeText(u"LastPld", u"\\Music\\Rock\\");

    ASSERT_TRUE(device::start(options));
    const Settings& settings = appState.settings;
    EXPECT_EQ(settings.volume, 250);
    EXPECT_EQ(settings.shuffle, 1);
    EXPECT_EQ(settings.repeat, REPEAT_OFF);
    EXPECT_EQ(settings.backlight, 7);
    // The setting keeps the unknown number as stored. It is the drawing that treats it as the
    // classic shell, as the pixel check shows.
    EXPECT_EQ(settings.shell, 2);
    EXPECT_EQ(settings.clicker, 1);
    EXPECT_TRUE(settings.lastPlayed.equals(u"\\Music\\Rock\\"));
    // A shell of 2 is the classic one; a backlight of 7 is off.
    EXPECT_PIXEL(5, 5, BODY_COLOUR_CLASSIC);
    EXPECT_EQ(appState.skin.lcdColour, LCD_COLOUR_BACKLIGHT_OFF);
}

TEST_F(StoredSettings, ALastPlayedFolderOfMoreThan259CharactersReadsAsEmpty) {
    struct TextCase {
        int length;
        bool terminated;
        bool taken;
    };
    // 259 characters and a terminator are 260 units, or 520 bytes, the longest text taken. The
    // last case also has 520 bytes but no terminator, so the size alone doesn't tell the two
    // apart.
    const TextCase cases[] = {{259, true, true}, {260, true, false}, {300, true, false}, {260, false, false}};
    for (const TextCase& textCase : cases) {
        std::u16string path(1, u'\\');
        // The two backslashes count towards the length: for 259 this adds 257 letters.
        path.append(size_t(textCase.length - 2), u'a');
        path += u'\\';
        storeText(u"LastPld", path, textCase.terminated);
        ASSERT_TRUE(device::start(options));
        EXPECT_EQ(appState.settings.lastPlayed.view(), textCase.taken ? std::u16string_view(path) : std::u16string_view())
            << textCase.length << " characters" << (textCase.terminated ? "" : " without a terminator");
    }
}

// A database that another process holds for longer than the player may wait: a start that
// couldn't read the values must not write its defaults over them at the quit, though what the
// user changed is saved; a quit that can't write leaves the stored values as they were.
TEST_F(StoredSettings, DatabaseHeldByAnotherProcessLosesNoStoredValue) {
    // The numbers differ from the defaults of volume 50, repeat off and clicker 1, so a default
    // written over one of them would show. Shuffle, Shell and BackLight are left out, which lets
    // the row count reveal added defaults.
    storeNumber(u"Volume", 70);
    storeNumber(u"Repeat", REPEAT_ALL);
    storeNumber(u"Clicker", 0);
    storeText(u"LastPld", u"\\Music\\");
    registry_rows::ExclusiveHolder holder(options.registryFile);

    ASSERT_TRUE(holder.hold());
    ASSERT_TRUE(device::start(options));
    EXPECT_EQ(appState.settings.volume, 50) << "nothing could be read";
    EXPECT_TRUE(appState.settings.lastPlayed.isEmpty());
    // Repeat is now the one setting that differs from what the failed start left in memory, and so
    // the one that the quit may write.
    appState.settings.repeat = REPEAT_ONE;  // the user's change while the database is held
    // Let go before the quit, so that this half tests a failed read followed by a write that can
    // succeed.
    ASSERT_TRUE(holder.letGo());
    device::requestQuit();
    ASSERT_FALSE(device::running());

    auto number = [](const char16_t* name) {
        // Starts at -1, which no value here uses, so a failed read can't pass for a stored number.
        int32_t value = -1;
        EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", name, value)) << platform::utf16ToUtf8(name);
        return value;
    };
    EXPECT_EQ(number(u"Volume"), 70);
    EXPECT_EQ(number(u"Clicker"), 0);
    EXPECT_EQ(number(u"Repeat"), REPEAT_ONE);
    std::u16string lastPlayed;
    EXPECT_TRUE(device::readString(u"Software\\Ombrelune\\Ravu", u"LastPld", lastPlayed));
    EXPECT_EQ(lastPlayed, u"\\Music\\");
    EXPECT_EQ(registry_rows::valuesOf(options.registryFile, RAVU_KEY).size(), 4u) << "no default was added";

    // Read at the start, held at the quit: nothing written, nothing half-written.
    ASSERT_TRUE(device::start(options));
    EXPECT_EQ(appState.settings.volume, 70);
    EXPECT_EQ(appState.settings.repeat, REPEAT_ONE);
    appState.settings.volume = 20;
    ASSERT_TRUE(holder.hold());
    device::requestQuit();
    ASSERT_FALSE(device::running());
    // The lock has to go before the checks below: while it is held, reads fail too, as the first
    // start showed.
    ASSERT_TRUE(holder.letGo());
    EXPECT_EQ(number(u"Volume"), 70);
    EXPECT_EQ(number(u"Repeat"), REPEAT_ONE);
}

TEST(SettingsWithoutRegistry, ReadsTakeDefaultsAndWritesAreLost) {
    // A registry that can't be made: its folder can't be created.
    platform::setRegistryPath("/proc/ravu-no-such-folder/registry.db");
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(accessSetting(RegistryDirection::Read, u"Volume", platform::REGISTRY_NUMBER, bytes, sizeof bytes));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4) << "a failed open leaves the buffer alone";
    EXPECT_FALSE(accessSetting(RegistryDirection::Write, u"Volume", platform::REGISTRY_NUMBER, bytes, sizeof bytes));

    // These values differ from the defaults, so after the save and the load the defaults can only
    // come from loadSettings, which resets what it can't read instead of leaving it.
    appState.settings.volume = 3;
    appState.settings.clicker = 0;
    appState.settings.lastPlayed.assign(u"\\Music\\");
    saveSettings();
    loadSettings();
    EXPECT_EQ(appState.settings.volume, 50);
    EXPECT_EQ(appState.settings.clicker, 1);
    EXPECT_TRUE(appState.settings.lastPlayed.isEmpty());
}

}  // namespace
