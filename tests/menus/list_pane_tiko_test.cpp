// The earlier release's list pane keeps every row in the order it was added.
#include "menus/list_pane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/list_control.h"
#include "tests/device.h"

namespace {

TEST(TikoListPane, SortedAddsAreAppended) {
    ASSERT_TRUE(device::start());
    platform::Window* pane = device::listPane();
    platform::listRemoveAll(pane);
    EXPECT_EQ(addListItem(pane, u"Rock", RowKind::Arrow, RowOrder::Sorted), 0);
    EXPECT_EQ(addListItem(pane, u"Blues", RowKind::Plain, RowOrder::Sorted), 1);
    EXPECT_EQ(addListItem(pane, u"abba", RowKind::Plain, RowOrder::Sorted), 2);
    EXPECT_EQ(device::listRows(), (std::vector<std::u16string>{u"Rock\t>", u"Blues", u"abba"}));
}

}  // namespace
