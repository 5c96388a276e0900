// Hot-key lists: building, linking, pressing by key code and freeing, on a
// fresh machine with the nodes in the program's far heap.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/pc_fixture.h"
#include "tests/tool/gs_recorder.h"
#include "tool/tool.h"

namespace {

using Calls = std::vector<std::string>;
using dosrt::ptr;

struct Globals {
    pc::FarPtr head;
};

HOT_KEY_TYPE key(uint16_t code, const char* text, int16_t x1, int16_t y1 = 300) {
    HOT_KEY_TYPE k{};
    k.key_code = code;
    std::strncpy(k.key_text, text, sizeof k.key_text - 1);
    k.key_x1 = x1;
    k.key_y1 = y1;
    k.key_x2 = int16_t(x1 + 60);
    k.key_y2 = int16_t(y1 + 22);
    // Links of the caller's record are ignored.
    k.prev_key = pc::FarPtr(0x1234, 0x10);
    k.next_key = pc::FarPtr(0x4321, 0x20);
    return k;
}

using ListRun = tooltest::RecordedRun<Globals>;

TEST(HotKeyList, AppendLinksBothWaysAndDrawsReleased) {
    ListRun r;
    r.go([&] {
        draw_list(key(59, "F1", 10), &r.g->head, 0);
        pc::FarPtr first = r.g->head;
        ASSERT_FALSE(first.null());
        HOT_KEY_TYPE* a = ptr<HOT_KEY_TYPE>(first);
        EXPECT_TRUE(a->prev_key.null());
        EXPECT_TRUE(a->next_key.null());
        EXPECT_STREQ(a->key_text, "F1");
        EXPECT_EQ(a->key_code, 59);
        EXPECT_EQ(a->key_x2, 70);
        EXPECT_EQ(a->key_y2, 322);

        draw_list(key(60, "F2", 80), &r.g->head, 0);
        add_node_list(key(61, "F3", 150), &r.g->head);
        EXPECT_EQ(r.g->head, first);  // the head does not change
        HOT_KEY_TYPE* b = ptr<HOT_KEY_TYPE>(a->next_key);
        EXPECT_EQ(b->prev_key, first);
        EXPECT_EQ(b->key_code, 60);
        HOT_KEY_TYPE* c = ptr<HOT_KEY_TYPE>(b->next_key);
        EXPECT_EQ(c->prev_key, a->next_key);
        EXPECT_TRUE(c->next_key.null());
        EXPECT_STREQ(c->key_text, "F3");
        // Each node is a block of its own in the far heap, not the caller's record.
        EXPECT_NE(first.seg, a->next_key.seg);
        EXPECT_EQ(free_key_list(&r.g->head), 0);
    });
    // Two buttons drawn (add_node_list draws nothing), both released: bordered.
    EXPECT_EQ(r.rec.only("Text"), (Calls{"Text F1", "Text F2"}));
    EXPECT_EQ(r.rec.only("Rect 10 300 70 322 0").size(), 1u);
    EXPECT_EQ(r.rec.only("Rect 80 300 140 322 0").size(), 1u);
}

TEST(HotKeyList, PressFindsFirstNodeOfACode) {
    ListRun r;
    int empty = -1;
    r.go([&] {
        empty = press_key(59, 0, &r.g->head, 0);
        r.rec.calls.clear();
        add_node_list(key(59, "A", 10), &r.g->head);
        add_node_list(key(60, "B", 100), &r.g->head);
        add_node_list(key(60, "C", 200), &r.g->head);
        press_key(60, 0, &r.g->head, 14);
        press_key(60, 1, &r.g->head, 0);
        press_key(59, 0, &r.g->head, 0);
    });
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(r.out, "");
    // The earlier of the two 60s each time, pressed (no border) then released.
    EXPECT_EQ(r.rec.only("Text"), (Calls{"Text B", "Text B", "Text A"}));
    EXPECT_EQ(r.rec.only("XY"), (Calls{"XY 104 319", "XY 104 319", "XY 14 319"}));
    Calls v = r.rec.only("Value c=14");
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(r.rec.calls[0], "Value c=8 ls=0 lw=1 fc=8 fp=1");  // pressed: dark top-left
    EXPECT_EQ(r.rec.only("Rect 100 300 160 322 0").size(), 1u);  // only the released redraw has a border
}

TEST(HotKeyList, UnknownCodeReportsAndRedrawsTail) {
    ListRun r;
    r.go([&] {
        add_node_list(key(1, "A", 10), &r.g->head);
        add_node_list(key(2, "B", 100), &r.g->head);
        add_node_list(key(3, "Tail", 200), &r.g->head);
        press_key(99, 0, &r.g->head, 0);
    });
    EXPECT_EQ(r.out, "error in press_key\r\n");
    EXPECT_EQ(r.rec.only("Text"), (Calls{"Text Tail"}));
    EXPECT_EQ(r.rec.calls[0], "Value c=8 ls=0 lw=1 fc=8 fp=1");
}

TEST(HotKeyList, FreeReleasesEveryNode) {
    for (int n : {0, 1, 4}) {
        ListRun r;
        uint16_t before = 0, during = 0, after = 0, again = 0;
        int res = -1, res2 = -1;
        bool head_null = false;
        r.go([&] {
            pc::Dos& dos = r.pc.m->dos();
            before = dos.largest_free();
            for (int i = 0; i < n; i++) add_node_list(key(uint16_t(i), "K", int16_t(10 * i)), &r.g->head);
            during = dos.largest_free();
            res = free_key_list(&r.g->head);
            after = dos.largest_free();
            head_null = r.g->head.null();
            // A block made after the release may take a freed node's place: a
            // second release of the same list must not touch it.
            pc::FarPtr other = dosrt::farmalloc(sizeof(HOT_KEY_TYPE));
            uint16_t held = dos.largest_free();
            res2 = free_key_list(&r.g->head);
            again = uint16_t(dos.largest_free() - held);
            dosrt::farfree(other);
        });
        EXPECT_EQ(res, n == 0 ? 1 : 0) << n;
        EXPECT_EQ(after, before) << n;
        EXPECT_TRUE(head_null) << n;
        EXPECT_EQ(res2, 1) << n;
        EXPECT_EQ(again, 0) << n;
        if (n) {
            EXPECT_LT(during, before) << n;
        }
        EXPECT_EQ(r.rec.calls.size(), 0u);
    }
}

TEST(HotKeyList, CopyNodeKeepsLinksAndBoundsCaption) {
    ListRun r;
    r.go([&] {
        HOT_KEY_TYPE src = key(7, "", 5);
        std::memset(src.key_text, 'x', sizeof src.key_text);  // no NUL in the field
        HOT_KEY_TYPE dst{};
        dst.prev_key = pc::FarPtr(1, 2);
        dst.next_key = pc::FarPtr(3, 4);
        copy_node(&dst, &src);
        EXPECT_EQ(dst.key_code, 7);
        EXPECT_EQ(dst.key_x1, 5);
        EXPECT_EQ(dst.key_x2, 65);
        EXPECT_EQ(dst.key_y1, 300);
        EXPECT_EQ(dst.key_y2, 322);
        EXPECT_EQ(dst.prev_key, pc::FarPtr(1, 2));
        EXPECT_EQ(dst.next_key, pc::FarPtr(3, 4));
        EXPECT_EQ(std::string(dst.key_text), std::string(19, 'x'));
        // Drawn with the caption cut to the field as well.
        draw_list(src, &r.g->head, 0);
        EXPECT_EQ(std::string(ptr<HOT_KEY_TYPE>(r.g->head)->key_text), std::string(19, 'x'));
    });
    EXPECT_EQ(r.rec.only("Text"), (Calls{"Text " + std::string(19, 'x')}));
}

TEST(HotKeyList, FullHeapEndsProgramWithMinusOne) {
    ListRun r;
    int drawn = 0;
    int code = r.go([&] {
        pc::Dos& dos = r.pc.m->dos();
        // Leave no memory above the program's own block.
        uint16_t largest = dos.largest_free();
        uint16_t seg = dos.alloc(largest, dosrt::psp());
        ASSERT_NE(seg, 0);
        add_node_list(key(1, "A", 10), &r.g->head);
        drawn = 1;
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(r.out, "error memory full !\r\n");
}

}  // namespace
