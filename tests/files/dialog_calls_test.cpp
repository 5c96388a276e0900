// The graphics calls of the name prompt and the file picker, in order: every
// box, text position, text, colour and image put that the dialogs make.
#include <gtest/gtest.h>

#include <algorithm>

#include "dosrt/gbtext.h"
#include "tests/files/files_support.h"
#include "tests/tool/gs_recorder.h"

using namespace files_test;

namespace {

// The recorded calls, with the drawing record cut down to its colour and
// fill colour and the texts given back as UTF-8.
std::vector<std::string> calls_of(const tooltest::GsRecorder& rec) {
    std::vector<std::string> out;
    for (const std::string& c : rec.calls) {
        if (c.rfind("Value ", 0) == 0) {
            auto c0 = c.find("c="), f0 = c.find("fc=");
            out.push_back("c=" + c.substr(c0 + 2, c.find(' ', c0) - c0 - 2) + " fc=" +
                          c.substr(f0 + 3, c.find(' ', f0) - f0 - 3));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string text(const char* utf8) { return std::string("Text ") + dosrt::gb(utf8); }

// Records the calls of body on the main screen with the drawing colour 3,
// fill colour 5 and the score cursor at dx 7, dy 2.
std::vector<std::string> record(testpc::PC& pc, const std::string& keys, std::function<void()> body) {
    tooltest::GsRecorder rec;
    with_editor(pc, [&] {
        tb->o_val.Color = 3;
        tb->o_val.FillColor = 5;
        SetGraphCurrentValue(&tb->o_val);
        tb->dx = 7;
        tb->dy = 2;
        pc.keys(keys);
        rec.install();
        body();
        rec.uninstall();
        EXPECT_TRUE(pc.script->empty());
    });
    return calls_of(rec);
}

}  // namespace

TEST(DialogCalls, NamePromptAndSave) {
    testpc::PC pc;
    auto calls = record(pc, "Backspace \"ab\" Backspace \"c\" . Space F5 Enter", [] { save(); });
    const std::vector<std::string> want = {
        "GetImage 233 126 534 280",
        "c=0 fc=5",
        // the prompt box and its text
        "c=1 fc=1", "Rect 240 170 410 240 1", "c=0 fc=1",
        "XY 256 190", text("请输入文件名:"),
        "XY 260 230",
        "c=0 fc=1",
        // Backspace at the empty name draws nothing; then "ab"
        "Text A", "Text B",
        // Backspace over the second character
        "c=1 fc=1", "Rect 268 215 276 230 1", "c=0 fc=1", "XY 268 230",
        "Text C",
        // ".", Space and F5 draw nothing. Enter: the colour back, the file written, the screen back
        "c=0 fc=1",
        "PutImage 233 126 op=0",
        "c=0 fc=1",
    };
    EXPECT_EQ(calls, want);
    EXPECT_TRUE(pc.c.exists("AC.MUS"));
}

TEST(DialogCalls, PickerWalksTheListAndRefusesABadFile) {
    testpc::PC pc;
    pc.c.write("A.MUS", mus(Score{}));
    pc.c.write("B.MUS", "xx");
    auto calls = record(pc, "Enter Down Up Down Enter Space", [] { load(); });
    const std::vector<std::string> want = {
        "GetImage 433 70 534 400",
        // the drive prompt
        "c=1 fc=1", "Rect 433 80 534 125 1", "c=3 fc=1",
        "c=0 fc=1",
        "XY 435 105", text("输入盘符字母"),
        // the list box for two names
        "c=0 fc=1",
        "Rect 433 70 534 145 0",
        "c=1 fc=1", "Rect 434 71 533 144 1", "c=0 fc=1",
        "c=0 fc=1",
        "XY 445 89", text("选择文件后"),
        "XY 450 105", text("按Enter键"),
        "XY 450 125", "Text A",
        "XY 450 140", "Text B",
        "PutImage 450 109 op=1",
        "PutImage 450 109 op=1", "PutImage 450 124 op=1",  // Down
        "PutImage 450 124 op=1", "PutImage 450 109 op=1",  // Up
        "PutImage 450 109 op=1", "PutImage 450 124 op=1",  // Down
        // Enter on B: a bad marker
        "c=12 fc=12", "Rect 436 130 532 160 1", "c=0 fc=12",
        "XY 436 150", text("文件内容无效"),
        // the panel goes, the colour comes back, the page is redrawn
        "PutImage 433 70 op=0",
        "c=3 fc=12",
    };
    ASSERT_GE(calls.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(want.size())), want);
    EXPECT_NE(std::find(calls.begin() + long(want.size()), calls.end(), "Rect 201 90 299 241 1"), calls.end())
        << "the page was not redrawn";
    EXPECT_EQ(calls.back(), "PutImage 317 216 op=1") << "the frame cursor at dx 7, dy 2";
}

TEST(DialogCalls, EscapeEndsWithoutRedraw) {
    for (const char* keys : {"Esc", "Enter Esc"}) {
        SCOPED_TRACE(keys);
        testpc::PC pc;
        pc.c.write("A.MUS", mus(Score{}));
        auto calls = record(pc, keys, [] { load(); });
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "PutImage 433 70 op=0");
        EXPECT_EQ(calls.back(), "c=3 fc=1");
    }
}

TEST(DialogCalls, NoScoreFiles) {
    testpc::PC pc;
    auto calls = record(pc, "Enter Space", [] { load(); });
    const std::vector<std::string> tail = {
        "c=0 fc=1",
        "Rect 433 70 534 115 0",
        "c=1 fc=1", "Rect 434 71 533 114 1", "c=0 fc=1",
        "c=0 fc=1",
        "XY 445 89", text("无保存文件"),
        "PutImage 433 70 op=0",
        "c=3 fc=1",
    };
    auto at = std::search(calls.begin(), calls.end(), tail.begin(), tail.end());
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(calls.back(), "PutImage 317 216 op=1");
}
