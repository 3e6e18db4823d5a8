// The widget layer through a recording painter: input state between passes,
// group layouts, and each widget's answer to clicks, drags and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GlutUIContext.h"
#include "UIContext.h"
#include "recording_painter.h"

using rv::Rect;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

bool same(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string text(const Rect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
           ", " + std::to_string(r.h) + ")";
}

// A context on a 400 x 300 window; positions in the helpers are y upwards.
class Widgets : public ::testing::Test {
protected:
    // The context uses the window height to turn mouse positions into y upwards, so the size must
    // be set before the first event. The helpers below pass kHeight - y, which the context turns
    // back into y.
    Widgets() { ui.reshape(kWidth, kHeight); }

    void press(int x, int y, int modifiers = 0) { ui.mouse(0, true, modifiers, x, kHeight - y); }
    void release(int x, int y) { ui.mouse(0, false, 0, x, kHeight - y); }
    void move(int x, int y) { ui.motion(x, kHeight - y); }
    void key(unsigned int code) { ui.keyboard(code, 0, 0); }
    // One pass with the widgets of `body`.
    void pass(const std::function<void()>& body) {
        // Cleared first, so painter.named() lists the calls of the latest pass only, and index 0
        // is the first of them.
        painter.calls.clear();
        ui.begin();
        body();
        ui.end();
    }
    // Press and release at (x, y), each followed by a pass of `body`; the
    // results of the release pass.
    void click(int x, int y, const std::function<void()>& body) {
        // Press and release each need a pass of their own: widgets see input only while a pass
        // runs, and they take the focus on the press and answer on the release.
        press(x, y);
        pass(body);
        release(x, y);
        pass(body);
    }

    // Declared before `ui`, which is given a pointer to it, so it is built first and destroyed
    // last.
    RecordingPainter painter;
    rv::UIContext ui{&painter};
};

TEST_F(Widgets, AButtonShowsItsPressAndReleaseInOnePassEach) {
    struct Case {
        const char* name;
        int button;
        int modifiers;
        int afterPress, afterFirstPass, afterRelease, afterSecondPass;
    };
    // In the low bits, 1 lasts from the press to the pass after the release, 2 until the end of
    // the first pass after the press, and 4 marks the release: 3, 1, 5, 0. Modifiers sit above
    // them, 8 for shift and 48 for ctrl with alt; 0xFF is cut to 56. The release comes with
    // modifiers 0 and drops those of the press, so it reads 5 in each row.
    const Case cases[] = {
        {"left", 0, 0, 3, 1, 5, 0},
        {"middle with shift", 1, rv::ModifierShift, 8 | 3, 8 | 1, 5, 0},
        {"right with ctrl and alt", 2, rv::ModifierCtrl | rv::ModifierAlt, 48 | 3, 48 | 1, 5, 0},
        {"modifier bits beyond shift, alt and ctrl are dropped", 0, 0xFF, 56 | 3, 56 | 1, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.mouse(c.button, true, c.modifiers, 10, 20);
        EXPECT_EQ(ui.buttonRecord(c.button).state, c.afterPress);
        EXPECT_EQ(ui.buttonRecord(c.button).pressX, 10);
        EXPECT_EQ(ui.buttonRecord(c.button).pressY, kHeight - 20) << "y counts upwards";
        pass([] {});
        EXPECT_EQ(ui.buttonRecord(c.button).state, c.afterFirstPass);
        ui.mouse(c.button, false, 0, 12, 22);
        EXPECT_EQ(ui.buttonRecord(c.button).state, c.afterRelease);
        pass([] {});
        EXPECT_EQ(ui.buttonRecord(c.button).state, c.afterSecondPass);
    }
}

TEST_F(Widgets, OtherButtonsOnlyMoveTheCursor) {
    for (int button : {-1, 3, 4, 7}) {
        SCOPED_TRACE(button);
        ui.mouse(button, true, 0, 30 + button, 40);
        EXPECT_EQ(ui.cursorX(), 30 + button);
        EXPECT_EQ(ui.cursorY(), kHeight - 40);
        for (int record = 0; record < 3; ++record) EXPECT_EQ(ui.buttonRecord(record).state, 0);
    }
}

TEST_F(Widgets, TheKeyBufferHoldsThirtyTwoLowBytesAPassAndIsEmptiedAtItsEnd) {
    // 40 keys come in and those past the buffer's capacity are dropped. The cursor follows key
    // events too: y 6 from the top becomes 294. Keys that no widget used are gone after the pass.
    for (int i = 0; i < 40; ++i) ui.keyboard(0x100 + static_cast<unsigned>(i), 5, 6);
    EXPECT_EQ(ui.keyCount(), rv::UIContext::kMaxKeys);
    EXPECT_EQ(ui.cursorY(), kHeight - 6);
    pass([] {});
    EXPECT_EQ(ui.keyCount(), 0);
}

TEST_F(Widgets, APassBeginsWithTheWindowAsAFreeGroupAndThePaintersMargins) {
    pass([&] {
        EXPECT_TRUE(same(ui.groupRect(), Rect{0, 0, kWidth, kHeight}));
        EXPECT_EQ(ui.groupFlags(), rv::GroupLayoutFree);
        EXPECT_EQ(ui.groupMargin(), 5);
    });
    ASSERT_EQ(painter.calls.size(), 2u);
    EXPECT_EQ(painter.calls[0].what, "begin");
    EXPECT_TRUE(same(painter.calls[0].rect, Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(painter.calls[1].what, "end");
}

TEST_F(Widgets, TheViewersGroupIsInsetAndFramedByItsMargin) {
    for (auto size : {std::pair<int, int>{1024, 768}, {640, 640}}) {
        ui.reshape(size.first, size.second);
        pass([&] {
            // The margin of 5 moves the corner from 20 to 25 and leaves the size alone: a 1024 x
            // 768 window gives a frame of 984 x 728 at 25, 25.
            ui.beginGroup(rv::GroupLayoutFree, Rect{20, 20, size.first - 40, size.second - 40});
            ui.endGroup();
        });
        const auto frames = painter.named("drawFrame");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(same(frames[0].rect, Rect{25, 25, size.first - 40, size.second - 40}))
            << text(frames[0].rect);
        EXPECT_EQ(frames[0].margin, 5);
    }
}

// A group of `flags` and `r` inside a parent group of `parentFlags` opened at
// `parentRect` in the window (after `before` earlier children).
struct Placement {
    const char* name;
    int parentFlags;
    Rect parentRect;
    int before;  // children of 50 x 30 placed before
    int flags;
    Rect r;
    Rect placed;
    // The flags in force once the parent has had its say: in a stack a child takes the parent's
    // alignment instead of its own, GroupInherit takes over the stack's flags, and GroupExact
    // keeps what was given.
    int effectiveFlags;
};

TEST_F(Widgets, GroupsArePlacedByTheirParentsLayout) {
    const int V = rv::GroupLayoutVertical, H = rv::GroupLayoutHorizontal, F = rv::GroupLayoutFree;
    // A parent at 10, 10 starts at 15, 15 after its margin of 5, and the child's own margin puts
    // it at 20, 20. An earlier child takes 50 x 30 plus margins, 60 x 40, and a spacing of 5: one
    // under the other, the second is at 15 + 40 + 5 + 5 = 65. For a parent aligned right or top, x
    // or y is its far edge: x 110 with width 100 starts at 110 - 5 - 100 = 5, and y 200 gives a
    // top of 195, from which children go downwards.
    const Placement cases[] = {
        {"free parent", F, {0, 0, 0, 0}, 0, F, {10, 20, 50, 30}, {20, 30, 50, 30}, F},
        {"free parent, anchored and aligned right",
         F,
         {0, 0, 200, 100},
         0,
         F | rv::GroupAnchorRight | rv::GroupAlignRight,
         {0, 0, 50, 30},
         {5 + 200 - 55, 10, 50, 30},
         F | rv::GroupAnchorRight | rv::GroupAlignRight},
        {"free parent, anchored and aligned top",
         F,
         {0, 0, 200, 100},
         0,
         F | rv::GroupAnchorTop | rv::GroupAlignTop,
         {0, 0, 50, 30},
         {10, 5 + 100 - 35, 50, 30},
         F | rv::GroupAnchorTop | rv::GroupAlignTop},
        {"one under the other, first child",
         V,
         {10, 10, 0, 0},
         0,
         F,
         {0, 0, 50, 30},
         {20, 20, 50, 30},
         F},
        {"one under the other, after a child: spacing",
         V,
         {10, 10, 0, 0},
         1,
         F,
         {0, 0, 50, 30},
         {20, 15 + 40 + 5 + 5, 50, 30},
         F},
        {"one under the other from the top",
         V | rv::GroupAlignTop,
         {10, 200, 0, 0},
         1,
         F,
         {0, 0, 50, 30},
         {20, 195 - 40 - 5 - 5 - 30, 50, 30},
         F},
        {"one under the other, aligned right",
         V | rv::GroupAlignRight,
         {110, 10, 100, 0},
         0,
         F,
         {0, 0, 50, 30},
         {5 + 100 - 50 - 5, 20, 50, 30},
         F},
        {"side by side, after a child",
         H,
         {10, 10, 0, 0},
         1,
         F,
         {0, 0, 50, 30},
         {15 + 60 + 5 + 5, 20, 50, 30},
         F},
        {"side by side from the right",
         H | rv::GroupAlignRight,
         {300, 10, 0, 0},
         1,
         F,
         {0, 0, 50, 30},
         {295 - 60 - 5 - 5 - 50, 20, 50, 30},
         F},
        {"stacks in stacks take the parent's alignment",
         V | rv::GroupAlignTop,
         {10, 200, 0, 0},
         0,
         H | rv::GroupAlignRight,
         {0, 0, 50, 30},
         {20, 195 - 5 - 30, 50, 30},
         H | rv::GroupAlignTop},
        {"inheriting from a free parent gives 1362",
         F,
         {0, 0, 200, 100},
         0,
         rv::GroupInherit,
         {0, 0, 0, 0},
         {5 + 5, 5 + 100 - 5, 0, 0},
         1362},
        {"inheriting from a stack gives its flags",
         V | rv::GroupAlignRight,
         {110, 10, 100, 0},
         0,
         rv::GroupInherit,
         {0, 0, 20, 10},
         {5 + 100 - 20 - 5, 20, 20, 10},
         V | rv::GroupAlignRight},
        {"exact flags are taken as given",
         V | rv::GroupAlignTop,
         {10, 200, 0, 0},
         0,
         rv::GroupExact | F | rv::GroupInherit,
         {0, 0, 50, 30},
         {20, 195 - 5 - 30, 50, 30},
         rv::GroupExact | F | rv::GroupInherit},
        {"no margin",
         F,
         {0, 0, 0, 0},
         0,
         F | rv::GroupNoMargin,
         {10, 20, 50, 30},
         {15, 25, 50, 30},
         F | rv::GroupNoMargin},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        pass([&] {
            ui.beginGroup(c.parentFlags, c.parentRect);
            for (int i = 0; i < c.before; ++i) {
                // GroupExact keeps the parent's alignment from changing the flags of these
                // fillers.
                ui.beginGroup(F | rv::GroupExact, Rect{0, 0, 50, 30});
                ui.endGroup();
            }
            ui.beginGroup(c.flags, c.r);
            EXPECT_TRUE(same(ui.groupRect(), c.placed)) << text(ui.groupRect());
            EXPECT_EQ(ui.groupFlags(), c.effectiveFlags);
            EXPECT_EQ(ui.groupMargin(), (c.flags & rv::GroupNoMargin) ? 0 : 5);
            ui.endGroup();
            ui.endGroup();
        });
    }
}

TEST_F(Widgets, EndGroupGrowsAStackingParentByTheClosedGroupAndItsMarginAndDrawsItsFrame) {
    pass([&] {
        ui.beginGroup(rv::GroupLayoutVertical, Rect{10, 10, 0, 0});
        ui.beginGroup(rv::GroupLayoutFree, Rect{0, 0, 50, 30});
        ui.endGroup();
        // The closed child counts with its margin on both sides, 60 x 40. The next one has no
        // margin: the width becomes the larger of 60 and 80, the height 40 + 5 spacing + 10 = 55.
        EXPECT_TRUE(same(ui.groupRect(), Rect{15, 15, 60, 40})) << text(ui.groupRect());
        ui.beginGroup(rv::GroupLayoutFree | rv::GroupNoMargin, Rect{0, 0, 80, 10});
        ui.endGroup();
        EXPECT_TRUE(same(ui.groupRect(), Rect{15, 15, 80, 40 + 5 + 10})) << text(ui.groupRect());
        ui.endGroup();
        EXPECT_TRUE(same(ui.groupRect(), Rect{0, 0, kWidth, kHeight}))
            << "a free parent keeps its size";
    });
    const auto frames = painter.named("drawFrame");
    // Frames come in the order of closing, so the inner groups precede their parent, whose final
    // size is known only when it closes itself.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(same(frames[0].rect, Rect{20, 20, 50, 30})) << text(frames[0].rect);
    EXPECT_EQ(frames[1].margin, 0);
    EXPECT_TRUE(same(frames[2].rect, Rect{15, 15, 80, 55})) << text(frames[2].rect);
}

TEST_F(Widgets, NestingBeyondTheGroupStackIsCountedNotStored) {
    pass([&] {
        // Stored groups end at depth kMaxGroups - 1, with the window's at 0. The surplus
        // beginGroup calls are counted so that their endGroup calls cancel them, and the 100 ends
        // come out exactly at the window. Groups past the limit draw no frame.
        for (int i = 0; i < 100; ++i) ui.beginGroup(rv::GroupLayoutFree, Rect{1, 1, 10, 10});
        EXPECT_EQ(ui.groupDepth(), rv::UIContext::kMaxGroups - 1);
        for (int i = 0; i < 100; ++i) ui.endGroup();
        EXPECT_EQ(ui.groupDepth(), 0);
        ui.endGroup();  // one too many
        EXPECT_EQ(ui.groupDepth(), 0);
    });
    EXPECT_EQ(painter.named("drawFrame").size(), size_t(rv::UIContext::kMaxGroups - 1));
}

TEST_F(Widgets, AButtonIsHitOnlyByAPressAndAReleaseInsideIt) {
    const Rect r{100, 100, 40, 20};
    struct Case {
        const char* name;
        int pressX, pressY, releaseX, releaseY;
        bool hit;
    };
    // The far edges are outside: the rectangle covers x 100 to 139, so a press at 100 is in and a
    // release at 140 = 100 + 40 is out.
    const Case cases[] = {
        {"inside", 110, 110, 130, 115, true},
        {"released outside", 110, 110, 200, 200, false},
        {"pressed outside", 50, 50, 110, 110, false},
        {"left edge in, right edge out", 100, 100, 140, 110, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool toggled = false;
        bool hit = false;
        press(c.pressX, c.pressY);
        pass([&] { ui.button(r, "go", &toggled); });
        // The focus is taken in the pass of the press and given up in the pass of the release,
        // whether or not that was a hit.
        EXPECT_EQ(ui.hasFocus(), rv::contains(r, c.pressX, c.pressY))
            << "a press inside takes the focus";
        release(c.releaseX, c.releaseY);
        pass([&] { hit = ui.button(r, "go", &toggled); });
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(toggled, c.hit);
        EXPECT_FALSE(ui.hasFocus()) << "cleared with the release";
    }
}

TEST_F(Widgets, WithoutWidgetsClicksNeverTakeTheFocus) {
    press(200, 150);
    pass([&] {
        ui.beginGroup(rv::GroupLayoutFree, Rect{20, 20, kWidth - 40, kHeight - 40});
        ui.endGroup();
    });
    EXPECT_FALSE(ui.hasFocus());
}

TEST_F(Widgets, ButtonsDrawTheirStateAndCheckRadioAndItemSetTheCallersValue) {
    const Rect r{50, 50, 40, 20};
    bool checked = false;
    int radio = 0;
    int item = 7;
    // The draw call read after each click comes from the release pass, so the widget must draw the
    // value it has just set and not the one it was called with.
    click(60, 60, [&] { ui.checkButton(r, "c", &checked); });
    EXPECT_TRUE(checked);
    EXPECT_TRUE(painter.named("drawCheck")[0].flag);
    click(60, 60, [&] { ui.radioButton(3, r, "r", &radio); });
    EXPECT_EQ(radio, 3);
    EXPECT_TRUE(painter.named("drawRadio")[0].flag);
    click(60, 60, [&] { ui.listItem(2, r, "i", &item); });
    EXPECT_EQ(item, 2);
    EXPECT_TRUE(painter.named("drawItem")[0].flag) << "drawn as selected";
    move(60, 60);
    pass([&] { ui.button(r, "b"); });
    EXPECT_TRUE(painter.named("drawButton")[0].hover);
    EXPECT_FALSE(painter.named("drawButton")[0].flag);
}

TEST_F(Widgets, AListSelectsTheLineTheLeftButtonIsReleasedOver) {
    const char* lines[] = {"zero", "one", "two"};
    const Rect r{100, 100, 60, 60};  // lines from the top: y 140..159, 120..139, 100..119
    int selected = 0;
    bool changed = false;
    // y 105 lies in the lowest of three lines of 20 pixels, and lines count from the top, so it is
    // index 2.
    press(110, 105);
    pass([&] { ui.listBox(r, 3, lines, &selected); });
    release(110, 105);
    pass([&] { changed = ui.listBox(r, 3, lines, &selected); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(painter.named("drawList")[0].hovered, 2);
    press(110, 155);
    pass([&] { ui.listBox(r, 3, lines, &selected); });
    release(110, 145);
    pass([&] { changed = ui.listBox(r, 3, lines, &selected); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, 0);
    click(110, 150, [&] { changed = ui.listBox(r, 3, lines, &selected); });
    EXPECT_FALSE(changed) << "the selected line again";
}

TEST_F(Widgets, AComboBoxOpensOnAHitAndAHitOnAnOptionSelectsItAndClosesIt) {
    const char* options[] = {"a", "b", "c"};
    const Rect r{100, 200, 60, 20};  // options below: y 180..199, 160..179, 140..159
    int selected = 0;
    bool changed = false;
    auto combo = [&] { changed = ui.comboBox(r, 3, options, &selected); };
    // The list appears in the very pass of the hit. The pass after it has no input, so its list
    // shows that the context remembers the open box; the caller holds only the selection.
    click(110, 210, combo);
    ASSERT_EQ(painter.named("drawComboOptions").size(), 1u) << "open after the hit";
    pass(combo);
    ASSERT_EQ(painter.named("drawComboOptions").size(), 1u) << "stays open";
    EXPECT_TRUE(same(painter.named("drawComboOptions")[0].rect, Rect{100, 140, 60, 60}));
    click(110, 165, combo);
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, 1);
    pass(combo);
    EXPECT_TRUE(painter.named("drawComboOptions").empty()) << "closed";
    click(110, 210, combo);
    click(300, 50, combo);
    EXPECT_FALSE(changed);
    pass(combo);
    EXPECT_TRUE(painter.named("drawComboOptions").empty()) << "a click elsewhere closes it";
}

TEST_F(Widgets, ASliderFollowsTheCursorWhileHeld) {
    const Rect r{100, 100, 120, 20};  // rail from x 110, 100 wide
    float value = 2.0f;
    bool changed = false;
    auto slider = [&] { changed = ui.horizontalSlider(r, 2.0f, 6.0f, &value); };
    pass(slider);
    EXPECT_FLOAT_EQ(painter.named("drawSlider")[0].fraction, 0.0f);
    // 160 is halfway along the rail: (160 - 110) / 100 = 0.5, and 2 + 0.5 * (6 - 2) = 4. The press
    // alone already sets the value, without any motion.
    press(160, 110);
    pass(slider);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_FLOAT_EQ(painter.named("drawSlider")[0].fraction, 0.5f);
    pass(slider);
    EXPECT_FALSE(changed) << "no motion, no change";
    // The cursor has left the slider's rectangle, which ends at x 220, and is still followed while
    // the button is held. 400 is cut to the rail's end at 210, which stands for 6.
    move(400, 110);
    pass(slider);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(value, 6.0f) << "limited to the rail";
    release(400, 110);
    pass(slider);
    move(110, 110);
    pass(slider);
    EXPECT_FALSE(changed) << "released";
    EXPECT_FLOAT_EQ(value, 6.0f);
    // A value set by the caller beyond the range: (9 - 2) / 4 = 1.75, drawn as 1.
    value = 9.0f;
    pass(slider);
    EXPECT_FLOAT_EQ(painter.named("drawSlider")[0].fraction, 1.0f) << "shown within 0 to 1";
}

TEST_F(Widgets, ALineEditEditsItsTextWithTheKeysOfThePass) {
    struct Case {
        const char* name;
        std::vector<unsigned> keys;
        const char* text;
        int caret;  // -1: editing ended
    };
    // The hit puts the caret before the third character ("ab|cd").
    const Case cases[] = {
        {"insert", {'X'}, "abXcd", 3},
        {"left, right, home, end", {140, 140, 142, 146}, "abcd", 0},
        {"end then insert", {147, 'Z'}, "abcdZ", 5},
        {"backspace", {8}, "acd", 1},
        {"delete", {127}, "abd", 2},
        {"backspace at the start", {146, 8}, "abcd", 0},
        {"delete at the end", {147, 127}, "abcd", 4},
        {"the caret stays in the text", {140, 140, 140, 140, 140, 142}, "abcd", 1},
        {"function and other keys change nothing", {128, 139, 141, 143, 148, 200, 0}, "abcd", 2},
        {"inserts stop at the buffer's capacity", {'1', '2', '3'}, "ab12cd", 4},
        {"return ends editing", {13, 'Q'}, "abcd", -1},
    };
    const Rect r{100, 100, 120, 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven bytes hold six characters and the terminating zero, so 1 and 2 fill the buffer as
        // "ab12cd" and 3 is dropped.
        char buffer[7] = "abcd";  // six characters at most
        int length = 0;
        click(100 + 2 * RecordingPainter::kCharWidth + 3, 110,
              [&] { ui.lineEdit(r, buffer, sizeof buffer, &length); });
        EXPECT_EQ(ui.caretIndex(), 2);
        for (unsigned k : c.keys) key(k);
        bool changed = false;
        pass([&] { changed = ui.lineEdit(r, buffer, sizeof buffer, &length); });
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(changed, std::strcmp(c.text, "abcd") != 0);
        EXPECT_EQ(ui.caretIndex(), c.caret);
        EXPECT_EQ(painter.named("drawEdit")[0].value, c.caret);
        // The context is shared by the cases, so this click also takes the caret away before the
        // next one starts.
        click(10, 10, [&] { ui.lineEdit(r, buffer, sizeof buffer, &length); });
        EXPECT_EQ(ui.caretIndex(), -1) << "a click elsewhere ends editing";
    }
}

TEST_F(Widgets, APanelHeaderFoldsOnAHitAndMovesWithADrag) {
    // Not const: a drag moves the caller's own rectangle, and the panel's place lasts between
    // passes only because it is kept here.
    Rect r{100, 200, 80, 20};
    bool unfolded = false;
    bool open = false;
    auto panel = [&] {
        // endPanel is called whether or not the panel is open; only the contents depend on the
        // result of beginPanel.
        open = ui.beginPanel(r, "panel", &unfolded);
        if (open) ui.label(Rect{0, 0, 30, 10}, "inside");
        ui.endPanel();
    };
    click(110, 210, panel);
    EXPECT_TRUE(unfolded);
    EXPECT_TRUE(open);
    pass(panel);
    ASSERT_EQ(painter.named("drawLabel").size(), 1u);
    EXPECT_TRUE(same(painter.named("drawLabel")[0].rect, Rect{100, 190, 30, 10}))
        << "the contents hang below the header: " << text(painter.named("drawLabel")[0].rect);
    // From (110, 210) to (150, 180) the cursor moves by +40 and -30, so the header goes from 100,
    // 200 to 140, 170. The release still lies inside the moved header, yet it does not count as a
    // hit, or the panel would fold.
    press(110, 210);
    pass(panel);
    move(150, 180);
    pass(panel);
    release(150, 180);
    pass(panel);
    EXPECT_TRUE(same(r, Rect{140, 170, 80, 20})) << text(r);
    EXPECT_TRUE(unfolded) << "a drag does not fold";
}

TEST(GlutWidgets, GlutMouseCallsBecomeClicksWithWidgetModifiers) {
    RecordingPainter* painter = new RecordingPainter;
    rv::GlutUIContext ui(painter, true);  // deletes the painter
    ui.reshape(100, 100);
    // In GLUT's mouse callback state 0 is down and 1 is up, and modifiers 1, 2 and 4 are shift,
    // ctrl and alt. The widget layer has its own bits for these, so they have to be translated.
    ui.mouse(0, 0, 1 | 2 | 4, 10, 10);
    EXPECT_EQ(ui.buttonRecord(0).state, rv::ModifierShift | rv::ModifierCtrl | rv::ModifierAlt | 3);
    ui.mouse(0, 1, 0, 10, 10);
    EXPECT_EQ(ui.buttonRecord(0).state, 5);
    EXPECT_EQ(rv::widget_modifiers(2), rv::ModifierCtrl);
    EXPECT_EQ(rv::widget_modifiers(4), rv::ModifierAlt);
    EXPECT_EQ(rv::widget_modifiers(0), 0);
}

}  // namespace
