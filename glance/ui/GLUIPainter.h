#pragma once

#include "UIPainter.h"

namespace rv {

// The widget painter over immediate-mode OpenGL and GLUT's 12-point Helvetica
// bitmap font. A pass (begin ... end) saves the colour, depth and stencil
// state and both matrices, draws in window pixels with blending, and puts
// everything back at its end; an open combo box's option list is recorded
// into a display list that end draws last, above everything else. Needs
// glutInit and a current GL context (the window's thread).
class GLUIPainter : public UIPainter {
public:
    static constexpr int kColours = 33;
    // Colour entries (RGBA): widget backgrounds 0 to 3 and boxes 8 to 11 by
    // the widget's state, outlines 16, text 20, selections 25 to 27.
    static const float kColourTable[kColours][4];

    GLUIPainter() = default;
    ~GLUIPainter() override;
    GLUIPainter(const GLUIPainter&) = delete;
    GLUIPainter& operator=(const GLUIPainter&) = delete;

    void begin(const Rect& window) override;
    void end() override;

    void drawFrame(const Rect& r, int margin, int style) override;

    Rect labelRect(const Rect& r, const char* text, Rect& rt, int& lines) override;
    void drawLabel(const Rect& r, const char* text, const Rect& rt, int lines, bool isHover,
                   int style) override;
    Rect buttonRect(const Rect& r, const char* text, Rect& rt) override;
    void drawButton(const Rect& r, const char* text, const Rect& rt, bool isDown, bool isHover,
                    bool isFocus, int style) override;
    Rect checkRect(const Rect& r, const char* text, Rect& rt, Rect& rc) override;
    void drawCheck(const Rect& r, const char* text, const Rect& rt, const Rect& rc, bool isChecked,
                   bool isHover, bool isFocus, int style) override;
    Rect radioRect(const Rect& r, const char* text, Rect& rt, Rect& rc) override;
    void drawRadio(const Rect& r, const char* text, const Rect& rt, const Rect& rc, bool isOn,
                   bool isHover, bool isFocus, int style) override;
    Rect sliderRect(const Rect& r, Rect& rs, Rect& rc) override;
    void drawSlider(const Rect& r, const Rect& rs, float fraction, const Rect& rc, bool isHover,
                    int style) override;
    Rect itemRect(const Rect& r, const char* text, Rect& rt) override;
    void drawItem(const Rect& r, const char* text, const Rect& rt, bool isSelected, bool isHover,
                  int style) override;
    Rect listRect(const Rect& r, int count, const char* const* texts, Rect& ri, Rect& rt) override;
    void drawList(const Rect& r, int count, const char* const* texts, const Rect& ri,
                  const Rect& rt, int selected, int hovered, int style) override;
    Rect comboRect(const Rect& r, int count, const char* const* texts, int selected, Rect& rt,
                   Rect& ra) override;
    Rect comboOptionsRect(const Rect& rCombo, int count, const char* const* texts, Rect& ri,
                          Rect& rt) override;
    void drawCombo(const Rect& r, int count, const char* const* texts, const Rect& rt,
                   const Rect& ra, int selected, bool isHover, bool isFocus, int style) override;
    void drawComboOptions(const Rect& r, int count, const char* const* texts, const Rect& ri,
                          const Rect& rt, int selected, int hovered, bool isHover, bool isFocus,
                          int style) override;
    Rect editRect(const Rect& r, const char* text, Rect& rt) override;
    void drawEdit(const Rect& r, const char* text, const Rect& rt, int caret, bool isEditing,
                  bool isHover, bool isFocus, int style) override;
    Rect panelRect(const Rect& r, const char* text, Rect& rt, Rect& ra) override;
    void drawPanel(const Rect& r, const char* text, const Rect& rt, const Rect& ra, bool isUnfolded,
                   bool isHover, bool isFocus, int style) override;

    int canvasMargin() override;
    int canvasSpacing() override;
    int fontHeight() override;
    int textLineWidth(const char* text) override;
    int textSize(const char* text, int& lines) override;
    int pickedChar(const char* text, int x) override;
    void drawDebugRect(const Rect& r) override;

    // 1 plus the widths of the first n characters of the first line.
    int textPrefixWidth(const char* text, int n);

    // The display list that end will draw, 0 for none.
    unsigned int pendingList() const { return pending; }

private:
    // The text's lines, the first at the top of `r`.
    void drawText(const Rect& r, const char* text, int colour);
    // A text rectangle `rt` placed in `r` (rt relative to r).
    static Rect inside(const Rect& r, const Rect& rt);
    void drawLines(const Rect& r, int count, const char* const* texts, const Rect& ri,
                   const Rect& rt, int selected, int hovered);

    unsigned int pending = 0;
};

}  // namespace rv
