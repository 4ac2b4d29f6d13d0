// The tips that show: one per slot, replaced in place, stacked into the
// lowest free row, gone when their display time has passed.
#include "platform/tick_clock.h"
#include "ui/tip_stack.h"

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using app::TipIcon;
using app::TipSlot;

int64_t ms(int64_t value) {
    return platform::ticksFromMs(value);
}

TEST(TipStack, StacksReplacesAndExpires) {
    TipStack tips;
    tips.show(TipSlot::Session, TipIcon::Information, "a", 3000, ms(0));
    tips.show(TipSlot::Fault, TipIcon::Warning, "b", 1000, ms(100));
    ASSERT_EQ(tips.entries().size(), 2u);
    EXPECT_EQ(tips.entries()[0].row, 0);
    EXPECT_EQ(tips.entries()[1].row, 1);

    // Same slot: the newer text takes the older one's place and time.
    tips.show(TipSlot::Session, TipIcon::Warning, "c", 500, ms(200));
    ASSERT_EQ(tips.entries().size(), 2u);
    EXPECT_EQ(tips.entries()[0].text, "c");
    EXPECT_EQ(tips.entries()[0].row, 0);

    EXPECT_FALSE(tips.expire(ms(699)));
    EXPECT_TRUE(tips.expire(ms(700))); // "c" went; "b" still shows in row 1
    ASSERT_EQ(tips.entries().size(), 1u);
    EXPECT_EQ(tips.entries()[0].text, "b");

    // The freed top row is taken first.
    tips.show(TipSlot::Device, TipIcon::Information, "d", 1000, ms(800));
    EXPECT_EQ(tips.entries().back().row, 0);
    EXPECT_TRUE(tips.expire(ms(1800)));
    EXPECT_TRUE(tips.entries().empty());
}

} // namespace
} // namespace sonavirex::ui
