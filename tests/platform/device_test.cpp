// The device harness itself: a started player answers, wheel turns take exactly the steps
// asked for, and the quit request ends the run.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

TEST(DeviceTest, StartsOnTheMainMenu) {
    ASSERT_TRUE(device::start());
    EXPECT_TRUE(device::running());
    EXPECT_FALSE(device::listRows().empty());
    EXPECT_EQ(device::selectedRowText().substr(0, 6), u"Browse");
    EXPECT_EQ(platform::virtual_host::displayState().title, "Ravu");
}

TEST(DeviceTest, WheelTurnsTakeExactlyTheStepsAskedFor) {
    ASSERT_TRUE(device::start());
    int rows = int(device::listRows().size());
    ASSERT_GE(rows, 4);
    int start = device::listSelection();
    device::turnWheel(2, device::CLOCKWISE);
    EXPECT_EQ(device::listSelection(), start + 2);
    device::turnWheel(1, device::COUNTER_CLOCKWISE);
    EXPECT_EQ(device::listSelection(), start + 1);
}

TEST(DeviceTest, TheQuitRequestEndsTheRun) {
    ASSERT_TRUE(device::start());
    device::requestQuit();
    EXPECT_FALSE(device::running());
    EXPECT_EQ(device::exitCode(), 0);
}

}  // namespace
