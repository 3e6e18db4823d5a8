#pragma once

#include "UIPainter.h"

namespace rv {

// Flags of a layout group (beginGroup). Bits 0 to 2: how the contents are
// laid out; bits 4 to 7: alignment; bits 8 to 11: anchor to the parent.
enum GroupFlags : int {
    GroupLayoutFree = 1,
    GroupLayoutVertical = 2,    // one under the other
    GroupLayoutHorizontal = 4,  // side by side
    GroupLayoutMask = 7,
    GroupAlignLeft = 16,
    GroupAlignRight = 32,
    GroupAlignTop = 64,
    GroupAlignBottom = 128,
    GroupAlignMask = 0xF0,
    GroupAnchorLeft = 1 << 8,
    GroupAnchorRight = 2 << 8,
    GroupAnchorTop = 4 << 8,
    GroupAnchorBottom = 8 << 8,
    GroupNoSpacing = 4096,
    GroupNoMargin = 8192,
    GroupInherit = 16384,
    GroupExact = 32768,  // with GroupLayoutFree: the flags as given
};

// Bits of a mouse button's state: held, went down or up during this pass,
// and the modifiers at the press or release.
enum ButtonBits : int {
    ButtonHeld = 1,
    ButtonWentDown = 2,
    ButtonWentUp = 4,
    ModifierShift = 8,
    ModifierAlt = 16,
    ModifierCtrl = 32,
    ModifierMask = 56,
};

// One mouse button: its state bits, and the time (steady clock, ms) and
// place (y upwards) of its last press.
struct ButtonRecord {
    int state = 0;
    long long pressTicks = 0;
    int pressX = 0;
    int pressY = 0;
};

// An immediate-mode widget layer. The program states its widgets anew in
// every pass (begin ... end): each widget call places its rectangle in the
// current layout group, tests it against the input stored since the last
// pass, draws itself through the painter and returns what the user did.
// Input arrives between passes through mouse, motion, keyboard and reshape.
//
// A widget takes the focus when the left button goes down inside it; it is
// hit when the button then goes up inside it. The focus flag stays set until
// the end of the pass in which the left button went up. The painter is not
// owned. One thread (the window's).
class UIContext {
public:
    static constexpr int kMaxGroups = 64;
    static constexpr int kMaxKeys = 32;

    explicit UIContext(UIPainter* painter);

    void reshape(int width, int height);
    // One click of button 0, 1 or 2 (others only move the cursor); x, y in
    // window coordinates with y downwards; modifiers as ButtonBits.
    void mouse(int button, bool pressed, int modifiers, int x, int y);
    void motion(int x, int y);
    // Stores the key's low byte; keys beyond kMaxKeys in one pass are dropped.
    void keyboard(unsigned int key, int x, int y);

    void begin();
    void end();
    // Opens a group in the current one; `r` is moved by the parent's layout.
    // Groups nested deeper than kMaxGroups are not opened: their contents go
    // into the deepest group, and their endGroup only counts down.
    void beginGroup(int flags, const Rect& r);
    void endGroup();

    bool hasFocus() const { return focus; }

    // Widgets. Each returns what the user did in this pass.
    // style 1 draws the label's background.
    void label(const Rect& r, const char* text, int style = 0);
    // A hit toggles *state (when given).
    bool button(const Rect& r, const char* text, bool* state = nullptr, int style = 0);
    bool checkButton(const Rect& r, const char* text, bool* state, int style = 0);
    // A hit sets *selected to value.
    bool radioButton(int value, const Rect& r, const char* text, int* selected, int style = 0);
    bool listItem(int value, const Rect& r, const char* text, int* selected, int style = 0);
    // Releasing the left button over another line than *selected selects it.
    bool listBox(const Rect& r, int count, const char* const* texts, int* selected, int style = 0);
    // A hit opens the option list, drawn above everything else at the end
    // of the pass; a hit on an option selects it and closes the list.
    bool comboBox(const Rect& r, int count, const char* const* texts, int* selected, int style = 0);
    // While held, the cursor sets the value; true when it changed.
    bool horizontalSlider(const Rect& r, float min, float max, float* value, int style = 0);
    // `text` is a buffer of `bufferSize` bytes holding a terminated text. A
    // hit starts editing with the caret at the picked character; the keys of
    // the pass then edit the text. `length` (when given) receives its
    // length. True when the text changed.
    bool lineEdit(const Rect& r, char* text, int bufferSize, int* length = nullptr, int style = 0);
    // A titled group: a hit on its header toggles *isUnfolded, a drag moves
    // `r` (the caller keeps `r` from pass to pass: the panel is known by
    // it). Returns *isUnfolded; the contents (when unfolded) follow as a
    // group of their own, closed by endPanel.
    bool beginPanel(Rect& r, const char* text, bool* isUnfolded, int style = 0);
    void endPanel();

    // The state between passes.
    const Rect& windowRect() const { return window; }
    int cursorX() const { return cursor[0]; }
    int cursorY() const { return cursor[1]; }
    const ButtonRecord& buttonRecord(int button) const { return buttons[button]; }
    int keyCount() const { return keys; }
    int caretIndex() const { return caret; }
    // The rectangle, flags and margin of the current group.
    const Rect& groupRect() const { return groups[current].rect; }
    int groupFlags() const { return groups[current].flags; }
    int groupMargin() const { return groups[current].margin; }
    int groupDepth() const { return current; }

protected:
    UIPainter* painter;

private:
    struct Group {
        Rect rect;
        int flags = 0;
        int margin = 0;
        int spacing = 0;
    };
    // The left button's part in a widget at `r`.
    struct Press {
        bool hover = false;
        bool focus = false;
        bool hit = false;
    };

    // `r` moved by the layout of `parent`, for a group or widget of `flags`
    // and `margin`.
    Rect placeIn(const Group& parent, const Rect& r, int flags, int margin) const;
    // Grows a group that lays out one under the other or side by side.
    static void grow(Group& group, const Rect& r);
    // Places a widget rectangle in the current group and grows the group.
    Rect placeWidget(const Rect& r);
    void pushGroup(int flags, const Rect& placed, int margin, int spacing);
    Press track(const Rect& r);
    // The line of a list at `r` with top line box `ri` under the cursor, -1
    // for none.
    int lineUnderCursor(const Rect& r, const Rect& ri, int count) const;
    bool applyKeys(char* text, int bufferSize, int& length);

    Group groups[kMaxGroups];
    int current = 0;
    int overflow = 0;  // groups begun beyond kMaxGroups and not yet ended
    Rect window;
    int cursor[2] = {0, 0};
    ButtonRecord buttons[3];
    unsigned char keyBuffer[kMaxKeys] = {};
    int keys = 0;
    bool focus = false;
    // Line editing: caret index (-1 when no line edit is active) and the
    // edited widget's rectangle.
    int caret = -1;
    bool editing = false;
    Rect editedRect;
    // The open combo box's rectangle.
    bool comboOpen = false;
    Rect openCombo;
    // The caller's rectangle of the panel being dragged, and its place at
    // the press.
    const Rect* draggedPanel = nullptr;
    Rect dragOrigin;
};

}  // namespace rv
