// The system services: time on the host's clock, the program's own path, the battery from the
// power-supply folder, idle, the pseudo-random generator and message boxes without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/system_internal.h"
#include "platform/virtual/virtual_host.h"

namespace {

TEST(SystemTime, TickCountAndSleepFollowTheHostClock) {
    platform::virtual_host::setClock(1000);
    EXPECT_EQ(platform::tickCount(), 1000u);
    platform::sleepMs(250);
    EXPECT_EQ(platform::tickCount(), 1250u);
    platform::virtual_host::setClock(0xFFFFFFF0u);
    platform::sleepMs(32);
    EXPECT_EQ(platform::tickCount(), 16u) << "the count wraps";
}

TEST(ProgramPath, IsTheExecutableWithBackslashesUnlessATestSaysOtherwise) {
    platform::clearSystemOverridesForTests();
    platform::PathText path;
    ASSERT_TRUE(platform::programPath(path));
    EXPECT_EQ(path.units[0], u'\\');
    EXPECT_TRUE(path.endsWith(u"\\system_test"));
    EXPECT_EQ(path.view().find(u'/'), std::u16string_view::npos);

    platform::setProgramPathForTests(u"ravu.exe", true);
    ASSERT_TRUE(platform::programPath(path));
    EXPECT_EQ(path.view(), u"ravu.exe");
    platform::setProgramPathForTests(u"", false);
    path.assign(u"unchanged");
    EXPECT_FALSE(platform::programPath(path));
    EXPECT_EQ(path.view(), u"unchanged");
    platform::clearSystemOverridesForTests();
}

class PowerSupplies : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ravu-power-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    void supply(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        mkdir((folder + "/" + name).c_str(), 0755);
        for (const auto& [file, content] : files) std::ofstream(folder + "/" + name + "/" + file) << content;
    }
    std::string folder;
};

TEST_F(PowerSupplies, TheFirstPresentBatteryGivesItsCapacity) {
    uint8_t percent = 77;
    EXPECT_FALSE(platform::readBatteryFrom(folder + "/missing", percent));
    supply("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    EXPECT_FALSE(platform::readBatteryFrom(folder, percent)) << "mains alone is no battery";
    EXPECT_EQ(percent, 77);
    supply("BAT0", {{"type", "Battery\n"}, {"present", "0\n"}, {"capacity", "12\n"}});
    EXPECT_FALSE(platform::readBatteryFrom(folder, percent)) << "an empty bay";
    supply("BAT1", {{"type", "Battery\n"}, {"capacity", "not a number\n"}});
    EXPECT_FALSE(platform::readBatteryFrom(folder, percent));
    supply("BAT2", {{"type", "Battery\n"}, {"present", "1\n"}, {"capacity", "57\n"}});
    supply("BAT3", {{"type", "Battery\n"}, {"capacity", "99\n"}});
    ASSERT_TRUE(platform::readBatteryFrom(folder, percent));
    EXPECT_EQ(percent, 57);

    supply("BAT00", {{"type", "Battery\n"}, {"capacity", "104\n"}});
    ASSERT_TRUE(platform::readBatteryFrom(folder, percent));
    EXPECT_EQ(percent, 104) << "above 100 is passed on for the gauge to judge";

    platform::setBatteryForTests(true, 42);
    ASSERT_TRUE(platform::batteryStatus(percent));
    EXPECT_EQ(percent, 42);
    platform::setBatteryForTests(false, 0);
    EXPECT_FALSE(platform::batteryStatus(percent));
    platform::clearSystemOverridesForTests();
}

TEST(SystemIdle, ResetKeepsTheHostAwake) {
    int before = platform::virtual_host::displayState().keepAwakeCount;
    platform::resetSystemIdle();
    platform::resetSystemIdle();
    EXPECT_EQ(platform::virtual_host::displayState().keepAwakeCount, before + 2);
}

TEST(RandomNumbers, ASeedRepeatsItsSequenceAndEntropySeedsDiffer) {
    auto draw = [] {
        std::vector<int> numbers;
        for (int index = 0; index < 64; ++index) numbers.push_back(platform::randomNumber());
        return numbers;
    };
    platform::seedRandom(7);
    std::vector<int> first = draw();
    platform::seedRandom(7);
    EXPECT_EQ(draw(), first);
    platform::seedRandom(8);
    EXPECT_NE(draw(), first);
    for (int number : first) EXPECT_GE(number, 0);
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 60u);
    std::set<int> lowBits;
    for (int number : first) lowBits.insert(number % 10);
    EXPECT_EQ(lowBits.size(), 10u) << "shuffles take numbers modulo small counts";

    platform::seedRandomFromEntropy();
    std::vector<int> fromEntropy = draw();
    platform::seedRandomFromEntropy();
    EXPECT_NE(draw(), fromEntropy);
}

TEST(MessageBox, WithoutADisplayTheTextGoesToStandardErrorAndIsCounted) {
    int before = platform::messageBoxCount();
    testing::internal::CaptureStderr();
    platform::showMessageBox(nullptr, u"Sound init failed: no device", u"Sound System Error");
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Sound System Error: Sound init failed: no device\n");
    EXPECT_EQ(platform::messageBoxCount(), before + 1);
}

}  // namespace
