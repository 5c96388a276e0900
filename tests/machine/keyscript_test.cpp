/*
 * Turns key scripts into timed items through parse_keys and checks them. Waits yield no item of
 * their own but move the clock that stamps later items and sets end_us. A bad script gives no
 * result and a message in err.
 */
#include <gtest/gtest.h>

#include "host/keyscript.h"

using host::parse_keys;

TEST(KeyScript, EveryTokenKind) {
    std::string err;
    auto s = parse_keys("a Z \"x y\" Esc enter TAB F12 ctrl+a Ctrl+Z Ctrl+Break pgdn + wait:250 shot:p.png 5", err);
    ASSERT_TRUE(s) << err;
    std::vector<uint16_t> keys;
    for (auto& it : s->items)
        if (it.kind == host::ScriptItem::KEY) keys.push_back(it.key);
    // High byte scan code, low byte character: a is 1E61h, ctrl+a 1E01h.
    std::vector<uint16_t> want = {0x1E61, 0x2C5A, 0x2D78, 0x3920, 0x1579, 0x011B, 0x1C0D, 0x0F09,
                                  0x8600, 0x1E01, 0x2C1A, 0x0000, 0x5100, 0x0D2B, 0x0635};
    EXPECT_EQ(keys, want);
    ASSERT_EQ(s->items[s->items.size() - 2].kind, host::ScriptItem::SHOT);
    EXPECT_EQ(s->items[s->items.size() - 2].file, "p.png");
    EXPECT_EQ(s->items[s->items.size() - 2].at_us, 250000u);
    EXPECT_EQ(s->items.back().at_us, 250000u);
    EXPECT_EQ(s->end_us, 250000u);
}

TEST(KeyScript, TimesAddUpAndTrailingWaitCounts) {
    std::string err;
    auto s = parse_keys("wait:100 a wait:50 wait:50 b wait:1000", err);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->items[0].at_us, 100000u);
    EXPECT_EQ(s->items[1].at_us, 200000u);
    // The last wait has no item to carry it: 100 + 50 + 50 + 1000 ms.
    EXPECT_EQ(s->end_us, 1200000u);
}

TEST(KeyScript, ErrorsAreReported) {
    for (const char* bad : {"Foo", "wait:x", "wait:-5", "wait:+5", "wait:", "wait:99999999999", "\"open", "shot:", "Ctrl+1"}) {
        // Fresh for each script, so an earlier message cannot satisfy the check.
        std::string err;
        EXPECT_FALSE(parse_keys(bad, err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}
