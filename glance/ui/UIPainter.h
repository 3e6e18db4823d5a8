#pragma once

namespace rv {

// A rectangle in window pixels, origin at the bottom left, y upwards.
struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// True when (px, py) lies in `r` (left and bottom edges included).
inline bool contains(const Rect& r, int px, int py) {
    return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
}

// How the widget layer draws: an abstract painter that the context asks for
// the rectangles of its widgets and through which it draws them. Every
// rectangle operation takes the rectangle asked for (a zero width or height
// asks for the natural size) and the widget's contents, returns the widget's
// rectangle and fills the inner rectangles it needs, given relative to the
// returned rectangle's origin. Every drawing operation takes the placed
// rectangle, those inner rectangles and the widget's state. Texts end at
// their terminating zero; lines are separated by '\n'. Called only between
// begin and end of a pass, on the thread of the window's GL context.
class UIPainter {
public:
    virtual ~UIPainter() = default;

    // A pass over the window rectangle; the base does nothing.
    virtual void begin(const Rect& window);
    virtual void end();

    // An outline around `r` widened by `margin`, its corners cut by `margin`.
    virtual void drawFrame(const Rect& r, int margin, int style) = 0;

    virtual Rect labelRect(const Rect& r, const char* text, Rect& rt, int& lines) = 0;
    virtual void drawLabel(const Rect& r, const char* text, const Rect& rt, int lines, bool isHover,
                           int style) = 0;

    virtual Rect buttonRect(const Rect& r, const char* text, Rect& rt) = 0;
    virtual void drawButton(const Rect& r, const char* text, const Rect& rt, bool isDown,
                            bool isHover, bool isFocus, int style) = 0;

    // rc: the check box.
    virtual Rect checkRect(const Rect& r, const char* text, Rect& rt, Rect& rc) = 0;
    virtual void drawCheck(const Rect& r, const char* text, const Rect& rt, const Rect& rc,
                           bool isChecked, bool isHover, bool isFocus, int style) = 0;

    virtual Rect radioRect(const Rect& r, const char* text, Rect& rt, Rect& rc) = 0;
    virtual void drawRadio(const Rect& r, const char* text, const Rect& rt, const Rect& rc,
                           bool isOn, bool isHover, bool isFocus, int style) = 0;

    // rs: the rail; rc: the cursor, placed by drawSlider at `fraction` (0 to 1).
    virtual Rect sliderRect(const Rect& r, Rect& rs, Rect& rc) = 0;
    virtual void drawSlider(const Rect& r, const Rect& rs, float fraction, const Rect& rc,
                            bool isHover, int style) = 0;

    virtual Rect itemRect(const Rect& r, const char* text, Rect& rt) = 0;
    virtual void drawItem(const Rect& r, const char* text, const Rect& rt, bool isSelected,
                          bool isHover, int style) = 0;

    // ri: the top line's box; the other lines follow it downwards, ri.h apart.
    virtual Rect listRect(const Rect& r, int count, const char* const* texts, Rect& ri,
                          Rect& rt) = 0;
    virtual void drawList(const Rect& r, int count, const char* const* texts, const Rect& ri,
                          const Rect& rt, int selected, int hovered, int style) = 0;

    // ra: the arrow of the closed box.
    virtual Rect comboRect(const Rect& r, int count, const char* const* texts, int selected,
                           Rect& rt, Rect& ra) = 0;
    // The option list that opens below the closed box `rCombo` (in window
    // coordinates); ri as for lists.
    virtual Rect comboOptionsRect(const Rect& rCombo, int count, const char* const* texts, Rect& ri,
                                  Rect& rt) = 0;
    virtual void drawCombo(const Rect& r, int count, const char* const* texts, const Rect& rt,
                           const Rect& ra, int selected, bool isHover, bool isFocus, int style) = 0;
    virtual void drawComboOptions(const Rect& r, int count, const char* const* texts,
                                  const Rect& ri, const Rect& rt, int selected, int hovered,
                                  bool isHover, bool isFocus, int style) = 0;

    virtual Rect editRect(const Rect& r, const char* text, Rect& rt) = 0;
    // caret: index of the character under the caret, -1 when not editing.
    virtual void drawEdit(const Rect& r, const char* text, const Rect& rt, int caret,
                          bool isEditing, bool isHover, bool isFocus, int style) = 0;

    // ra: the open/close mark of the header.
    virtual Rect panelRect(const Rect& r, const char* text, Rect& rt, Rect& ra) = 0;
    virtual void drawPanel(const Rect& r, const char* text, const Rect& rt, const Rect& ra,
                           bool isUnfolded, bool isHover, bool isFocus, int style) = 0;

    virtual int canvasMargin() = 0;
    virtual int canvasSpacing() = 0;
    virtual int fontHeight() = 0;
    // Width of the first line of `text`, plus 2.
    virtual int textLineWidth(const char* text) = 0;
    // Width of the widest line plus 2; `lines` receives the number of lines.
    virtual int textSize(const char* text, int& lines) = 0;
    // How many characters of the first line fit into `x` pixels (0 for x <= 0).
    virtual int pickedChar(const char* text, int x) = 0;
    virtual void drawDebugRect(const Rect& r) = 0;
};

}  // namespace rv
