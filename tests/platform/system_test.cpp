// The system services: time on the host's clock, the program's own path, the battery from the
// power-supply folder, idle, the pseudo-random generator and message boxes without a display.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/system_internal.h"
#include "platform/system_testing.h"
#include "platform/virtual/virtual_host.h"

namespace {

// Checks the system services against state the tests control: the virtual host's clock and display
// counters, a temporary folder of battery files, the environment, and overrides that replace the
// real program path and battery. Overrides and HOME belong to the whole process, so the tests that
// change them put them back at their end. Counters are compared with their value at the start,
// since nothing here resets them. The last test also changes its user, which can't be undone, so
// it works in a forked child that reports through its exit status and a pipe.
TEST(SystemTime, TickCountAndSleepFollowTheHostClock) {
    platform::virtual_host::setClock(1000);
    EXPECT_EQ(platform::tickCount(), 1000u);
    platform::sleepMs(250);
    EXPECT_EQ(platform::tickCount(), 1250u);
    // 16 ms before the 32-bit count overflows, so sleeping 32 ms ends at 32 - 16 = 16.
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

    // The override comes back exactly as given, with no leading backslash added.
    platform::setProgramPathForTests(u"ravu.exe", true);
    ASSERT_TRUE(platform::programPath(path));
    EXPECT_EQ(path.view(), u"ravu.exe");
    // With false the path can't be had, and the caller's text must then stay as it was.
    platform::setProgramPathForTests(u"", false);
    path.assign(u"unchanged");
    EXPECT_FALSE(platform::programPath(path));
    EXPECT_EQ(path.view(), u"unchanged");
    platform::clearSystemOverridesForTests();
}

// A temporary folder laid out like the kernel's power-supply folder: a subfolder for each supply,
// a file for each attribute.
class PowerSupplies : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array, and
        // the name is copied out before the array goes away.
        char pattern[] = "/tmp/ravu-power-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    void supply(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        mkdir((folder + "/" + name).c_str(), 0755);
        // Each stream is a temporary that closes at the end of its statement, so the content is on
        // disk before a test reads it.
        for (const auto& [file, content] : files) std::ofstream(folder + "/" + name + "/" + file) << content;
    }
    std::string folder;
};

TEST_F(PowerSupplies, TheFirstPresentBatteryGivesItsCapacity) {
    // 77 appears in no supply, so finding it again after the failed reads shows that they leave
    // the output alone.
    uint8_t percent = 77;
    EXPECT_FALSE(platform::readBatteryFrom(folder + "/missing", percent));
    supply("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    EXPECT_FALSE(platform::readBatteryFrom(folder, percent)) << "mains alone is no battery";
    EXPECT_EQ(percent, 77);
    supply("BAT0", {{"type", "Battery\n"}, {"present", "0\n"}, {"capacity", "12\n"}});
    EXPECT_FALSE(platform::readBatteryFrom(folder, percent)) << "an empty bay";
    supply("BAT1", {{"type", "Battery\n"}, {"capacity", "not a number\n"}});
    EXPECT_FALSE(platform::readBatteryFrom(folder, percent));
    // BAT0 is absent and BAT1 has no usable number, so BAT2 is the first that counts; BAT3's 99
    // must not replace its 57.
    supply("BAT2", {{"type", "Battery\n"}, {"present", "1\n"}, {"capacity", "57\n"}});
    supply("BAT3", {{"type", "Battery\n"}, {"capacity", "99\n"}});
    ASSERT_TRUE(platform::readBatteryFrom(folder, percent));
    EXPECT_EQ(percent, 57);

    // Made last, yet it wins over BAT2: by name BAT00 comes right after the absent BAT0.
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
    // The first draw moved the generator 64 numbers on; the same seed must take it back to the
    // start.
    platform::seedRandom(7);
    EXPECT_EQ(draw(), first);
    platform::seedRandom(8);
    EXPECT_NE(draw(), first);
    for (int number : first) EXPECT_GE(number, 0);
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 60u);
    std::set<int> lowBits;
    // A generator with weak low bits could pass the checks above and still miss some last digits.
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

// Without HOME the settings went to /.config and the storage to "/".
TEST(HomeFolder, HomeElseThePasswordDatabase) {
    // The entry lies in storage that a later lookup may overwrite, so the folder is copied before
    // homeFolder is called.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string fromDatabase = entry->pw_dir;
    const char* saved = std::getenv("HOME");
    // Changing HOME may invalidate the pointer from getenv, hence the copy; afterwards the pointer
    // only tells whether HOME was set.
    const std::string before = saved ? saved : "";
    struct Case {
        const char* home;  // null: unset
        std::string answer;
    } cases[] = {{"/somewhere/else", "/somewhere/else"}, {"", fromDatabase}, {"relative/home", fromDatabase}, {nullptr, fromDatabase}};
    for (const Case& item : cases) {
        if (item.home) {
            setenv("HOME", item.home, 1);
        } else {
            unsetenv("HOME");
        }
        EXPECT_EQ(platform::homeFolder(), item.answer) << (item.home ? item.home : "unset");
    }
    // If HOME was unset at the start, the last case has already left it that way.
    if (saved) setenv("HOME", before.c_str(), 1);
}

// A user the password database doesn't know, started without HOME: defaults, nothing saved
// anywhere, one line saying so. Needs root to become such a user.
TEST(HomeFolder, WithNoneTheProgramSavesNothingAndSaysSoOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can become a user without a password entry";
    uid_t stranger = 54321;
    while (getpwuid(stranger)) ++stranger;
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(errors[1], 2);
        close(errors[0]);
        // The group goes first: once the user is no longer root, setgid would be refused. 100
        // can't be mistaken for the failure bits, which add up to 15 at most.
        if (setgid(stranger) != 0 || setuid(stranger) != 0) _exit(100);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR"}) unsetenv(name);
        // One bit for each check, so a single exit status can name several failures: 5 means both
        // the home folder and the key.
        int failures = 0;
        if (!platform::homeFolder().empty()) failures |= 1;
        if (!platform::registryPath().empty()) failures |= 2;
        if (platform::openOrCreateKey(u"Software\\Ombrelune\\Ravu") != nullptr) failures |= 4;
        platform::setStorageRoot("");
        if (!platform::storageRoot().empty() || !platform::hostPathOf(u"\\a.mp3").empty()) failures |= 8;
        // A second request must not write the message again; the parent compares the whole output
        // with one line.
        platform::homeFolder();
        // Leaves without running the exit handlers and test reporting that the child inherited
        // from the parent.
        _exit(failures);
    }
    // While the parent holds a write end, read would never see the end of the pipe.
    close(errors[1]);
    std::string said;
    char buffer[256];
    for (ssize_t count; (count = read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(count));
    close(errors[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 home, 2 registry path, 4 a key, 8 storage";
    EXPECT_EQ(said, "system_test: no home folder, so the settings will not be saved\n");
}

}  // namespace
