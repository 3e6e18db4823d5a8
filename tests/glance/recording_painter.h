/*
 * Stands in for the real painter so that widget code can be tested without a window or fonts. The
 * measuring methods return fixed geometry and record nothing, while begin, end and the drawing
 * methods append a record each to one shared list, in call order. A test therefore predicts from
 * the metrics where a widget lies, sends its input there, and then reads from the records which
 * state the widget was drawn in. Rectangles count y upwards, so a box below another has the
 * smaller y.
 */
#pragma once

#include <string>
#include <vector>

#include "UIPainter.h"

// A painter for tests of the widget layer: fixed metrics (every character 8
// pixels wide, lines 16 high, margin and spacing 5), rectangles of the size
// asked for (or 40 x 20 when none is asked) and one record per call.
class RecordingPainter : public rv::UIPainter {
public:
    // One record serves all the calls, so a field that a call does not set keeps its default: a
    // hovered of -1 means no line, or a call that has no lines.
    struct Call {
        std::string what;
        rv::Rect rect;
        int margin = 0;
        bool flag = false;  // down, checked, on, selected, editing, unfolded
        bool hover = false;
        bool focus = false;
        int value = 0;  // selected line, caret
        int hovered = -1;
        float fraction = 0.0f;
    };

    static constexpr int kCharWidth = 8;
    // The line height of lists and combo options. It differs from fontHeight(), which is 16, so
    // positions in a list must be worked out with this value.
    static constexpr int kLine = 20;

    // Grows for the painter's whole life and is not cleared here. A test of a later pass compares
    // counts or clears it itself.
    std::vector<Call> calls;

    // The calls named `what`, in order.
    std::vector<Call> named(const std::string& what) const {
        // Copies, so the result stays valid while further calls are recorded, but it does not grow
        // with them.
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.what == what) found.push_back(call);
        return found;
    }

    void begin(const rv::Rect& window) override { add("begin", window); }
    void end() override { add("end", {}); }

    void drawFrame(const rv::Rect& r, int margin, int) override {
        // The margin is kept because it is part of what tests check; the last argument is dropped.
        Call& call = add("drawFrame", r);
        call.margin = margin;
    }

    rv::Rect labelRect(const rv::Rect& r, const char*, rv::Rect& rt, int& lines) override {
        // The text is not looked at: a label counts as one line even if it contains line breaks.
        lines = 1;
        rt = rv::Rect{0, 0, 0, 0};
        return sized(r);
    }
    void drawLabel(const rv::Rect& r, const char*, const rv::Rect&, int, bool hover, int) override {
        record("drawLabel", r, false, hover, false);
    }
    rv::Rect buttonRect(const rv::Rect& r, const char*, rv::Rect& rt) override {
        rt = {};
        return sized(r);
    }
    void drawButton(const rv::Rect& r, const char*, const rv::Rect&, bool isDown, bool hover,
                    bool focus, int) override {
        record("drawButton", r, isDown, hover, focus);
    }
    rv::Rect checkRect(const rv::Rect& r, const char*, rv::Rect& rt, rv::Rect& rc) override {
        // Empty inner rectangles suffice, since the drawing methods here ignore them.
        rt = rc = {};
        return sized(r);
    }
    void drawCheck(const rv::Rect& r, const char*, const rv::Rect&, const rv::Rect&, bool on,
                   bool hover, bool focus, int) override {
        record("drawCheck", r, on, hover, focus);
    }
    rv::Rect radioRect(const rv::Rect& r, const char*, rv::Rect& rt, rv::Rect& rc) override {
        rt = rc = {};
        return sized(r);
    }
    void drawRadio(const rv::Rect& r, const char*, const rv::Rect&, const rv::Rect&, bool on,
                   bool hover, bool focus, int) override {
        record("drawRadio", r, on, hover, focus);
    }
    // The rail runs from x 10 to the width - 10.
    rv::Rect sliderRect(const rv::Rect& r, rv::Rect& rs, rv::Rect& rc) override {
        const rv::Rect placed = sized(r);
        // Relative to the slider's own corner. At the default 40 x 20 the rail is 20 wide, from x
        // 10 to 30, and 4 high in the middle (8 + 4 + 8). The width must be above 20 for a rail to
        // remain.
        rs = rv::Rect{10, 8, placed.w - 20, 4};
        rc = rv::Rect{0, 0, 6, placed.h};
        return placed;
    }
    void drawSlider(const rv::Rect& r, const rv::Rect&, float fraction, const rv::Rect&, bool hover,
                    int) override {
        Call& call = add("drawSlider", r);
        // The fraction is stored as passed in, without clamping, so a test sees just what the
        // widget computed.
        call.fraction = fraction;
        call.hover = hover;
    }
    rv::Rect itemRect(const rv::Rect& r, const char*, rv::Rect& rt) override {
        rt = {};
        return sized(r);
    }
    void drawItem(const rv::Rect& r, const char*, const rv::Rect&, bool selected, bool hover,
                  int) override {
        record("drawItem", r, selected, hover, false);
    }
    // Lines of kLine pixels; the top line's box at the top.
    rv::Rect listRect(const rv::Rect& r, int count, const char* const*, rv::Rect& ri,
                      rv::Rect& rt) override {
        // Width and height fall back separately: a list of 3 lines without a size asked becomes 60
        // x 60.
        rv::Rect placed{r.x, r.y, r.w > 0 ? r.w : 60, r.h > 0 ? r.h : count * kLine};
        // Relative to the list's corner. With a height of 60 the top line's box starts at y 40,
        // the next line at 20 and the last at 0.
        ri = rv::Rect{0, placed.h - kLine, placed.w, kLine};
        rt = {};
        return placed;
    }
    void drawList(const rv::Rect& r, int, const char* const*, const rv::Rect&, const rv::Rect&,
                  int selected, int hovered, int) override {
        Call& call = add("drawList", r);
        // The selected line goes into value and the line under the cursor into hovered, so tests
        // can tell the two apart.
        call.value = selected;
        call.hovered = hovered;
    }
    rv::Rect comboRect(const rv::Rect& r, int, const char* const*, int, rv::Rect& rt,
                       rv::Rect& ra) override {
        rt = ra = {};
        return sized(r);
    }
    // Directly below the box, lines of kLine pixels.
    rv::Rect comboOptionsRect(const rv::Rect& rCombo, int count, const char* const*, rv::Rect& ri,
                              rv::Rect& rt) override {
        const int height = count * kLine;
        // For a combo at y 100 with 3 options the height is 60: the list covers y 40 to 100 and
        // touches the box. This rectangle is relative to the list, so its y is 40 as well.
        ri = rv::Rect{0, height - kLine, rCombo.w, kLine};
        rt = {};
        return rv::Rect{rCombo.x, rCombo.y - height, rCombo.w, height};
    }
    void drawCombo(const rv::Rect& r, int, const char* const*, const rv::Rect&, const rv::Rect&,
                   int selected, bool hover, bool focus, int) override {
        Call& call = add("drawCombo", r);
        call.value = selected;
        call.hover = hover;
        call.focus = focus;
    }
    void drawComboOptions(const rv::Rect& r, int, const char* const*, const rv::Rect&,
                          const rv::Rect&, int selected, int hovered, bool, bool, int) override {
        Call& call = add("drawComboOptions", r);
        call.value = selected;
        call.hovered = hovered;
    }
    // The text starts at x 0 of the box.
    rv::Rect editRect(const rv::Rect& r, const char*, rv::Rect& rt) override {
        // With the text at x 0, a click's distance from the left edge of the box can go to
        // pickedChar() without an offset.
        rt = {};
        return sized(r);
    }
    void drawEdit(const rv::Rect& r, const char*, const rv::Rect&, int caret, bool editing,
                  bool hover, bool focus, int) override {
        Call& call = add("drawEdit", r);
        // The caret shares value with the selected line of lists, so the record's name decides how
        // to read it.
        call.value = caret;
        call.flag = editing;
        call.hover = hover;
        call.focus = focus;
    }
    rv::Rect panelRect(const rv::Rect& r, const char*, rv::Rect& rt, rv::Rect& ra) override {
        rt = ra = {};
        return sized(r);
    }
    void drawPanel(const rv::Rect& r, const char*, const rv::Rect&, const rv::Rect&, bool unfolded,
                   bool hover, bool focus, int) override {
        record("drawPanel", r, unfolded, hover, focus);
    }

    int canvasMargin() override { return 5; }
    int canvasSpacing() override { return 5; }
    int fontHeight() override { return 16; }
    // Two pixels more than the characters need: "abc" gives 3 * 8 + 2 = 26 and an empty text 2.
    int textLineWidth(const char* text) override { return width(text) + 2; }
    int textSize(const char* text, int& lines) override {
        // One line whatever the text holds, and the width is that of the first line: "ab\ncd"
        // gives 18.
        lines = 1;
        return width(text) + 2;
    }
    // Whole characters of kCharWidth that fit into x.
    int pickedChar(const char* text, int x) override {
        // Positions left of the text pick the start, so the result is not negative.
        if (x <= 0) return 0;
        const int fit = x / kCharWidth;
        const int length = width(text) / kCharWidth;
        // Rounds down and stops at the end of the first line: in "abc", x 7 gives 0, x 17 gives 2
        // and x 100 gives 3.
        return fit < length ? fit : length;
    }
    void drawDebugRect(const rv::Rect& r) override { add("drawDebugRect", r); }

private:
    static rv::Rect sized(const rv::Rect& r) {
        // Each side is judged alone, and zero or less counts as not asked: 100 x 0 becomes 100 x
        // 20. The position passes through unchanged.
        return rv::Rect{r.x, r.y, r.w > 0 ? r.w : 40, r.h > 0 ? r.h : 20};
    }
    static int width(const char* text) {
        int count = 0;
        // Stops at the first line break, and a null text has the width 0.
        for (const char* c = text; c && *c && *c != '\n'; ++c) ++count;
        return count * kCharWidth;
    }
    // The reference points into the vector, so callers must fill in the record before the next
    // add(), which may move the elements.
    Call& add(const char* what, const rv::Rect& r) {
        calls.emplace_back();
        calls.back().what = what;
        calls.back().rect = r;
        return calls.back();
    }
    // For widgets whose state fits into three flags. What flag means depends on the call, such as
    // pressed for a button and unfolded for a panel.
    void record(const char* what, const rv::Rect& r, bool flag, bool hover, bool focus) {
        Call& call = add(what, r);
        call.flag = flag;
        call.hover = hover;
        call.focus = focus;
    }
};
