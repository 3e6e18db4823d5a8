/*
 * Turns stored mouse and key events into hits, drags and edits for widgets that exist only as
 * calls. Events arriving between passes are recorded; during a pass a widget call gets its size
 * from the painter, placeWidget moves it into the current group, track compares it with the
 * recorded press and cursor, and the painter draws it. Groups form a stack with the window at the
 * bottom, so their begin and end calls must pair up. From one pass to the next, widgets are
 * recognised by press point, rectangle or address.
 */
#include "UIContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace rv {

namespace {

constexpr int kKeyLeft = 140;
constexpr int kKeyRight = 142;
constexpr int kKeyHome = 146;
constexpr int kKeyEnd = 147;
constexpr int kKeyReturn = 13;
constexpr int kKeyBackspace = 8;
constexpr int kKeyDelete = 127;
// Codes from here up are never inserted as text; those that are not caret keys above are ignored.
constexpr int kFirstSpecialKey = 128;

int layout_of(int flags) { return flags & GroupLayoutMask; }

bool stacks(int flags) {
    int layout = layout_of(flags);
    return layout == GroupLayoutVertical || layout == GroupLayoutHorizontal;
}

// Serves as widget identity between passes: an open combo box or edited line that moves or changes
// size no longer matches its stored rectangle and counts as another widget.
bool same_rect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

long long steady_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

UIContext::UIContext(UIPainter* painter) : painter(painter) {}

void UIContext::reshape(int width, int height) { window = Rect{0, 0, width, height}; }

void UIContext::mouse(int button, bool pressed, int modifiers, int x, int y) {
    cursor[0] = x;
    // Flips to y upwards, as the layout uses: in a window 600 high, y = 100 becomes 500. This
    // depends on reshape having stored the current height.
    cursor[1] = window.h - y;
    if (button < 0 || button > 2) return;
    ButtonRecord& record = buttons[button];
    if (pressed) {
        record.state = (modifiers & ModifierMask) | ButtonHeld | ButtonWentDown;
        record.pressTicks = steady_milliseconds();
        record.pressX = cursor[0];
        record.pressY = cursor[1];
    } else {
        // ButtonHeld stays set beside ButtonWentUp because track demands it for focus, and a hit
        // needs focus in the very pass that sees the release. The press position is left alone for
        // the same test.
        record.state = (modifiers & ModifierMask) | ButtonHeld | ButtonWentUp;
    }
}

void UIContext::motion(int x, int y) {
    cursor[0] = x;
    cursor[1] = window.h - y;
}

void UIContext::keyboard(unsigned int key, int x, int y) {
    cursor[0] = x;
    cursor[1] = window.h - y;
    if (keys < kMaxKeys) keyBuffer[keys++] = static_cast<unsigned char>(key & 0xFF);
}

void UIContext::begin() {
    painter->begin(window);
    current = 0;
    overflow = 0;
    // The window group has a free layout, so grow never alters it. Resetting the depth here also
    // drops groups left open in the previous pass.
    groups[0] = Group{window, GroupLayoutFree, painter->canvasMargin(), painter->canvasSpacing()};
}

void UIContext::end() {
    painter->end();
    // Must run before the loop below, which zeroes the state that holds ButtonWentUp. Widgets have
    // already seen the release by now, so focus and drag can go.
    if (buttons[0].state & ButtonWentUp) {
        focus = false;
        draggedPanel = nullptr;
    }
    for (ButtonRecord& record : buttons) {
        record.state &= ~ButtonWentDown;
        if (record.state & ButtonWentUp) record.state = 0;
    }
    keys = 0;
}

// Works out the position only; the size of r is kept, and its x and y act as an offset from the
// computed place. A stacking parent ignores the child's own flags and puts it next to what the
// parent already covers.
Rect UIContext::placeIn(const Group& parent, const Rect& r, int flags, int margin) const {
    const Rect& p = parent.rect;
    Rect placed = r;
    switch (layout_of(parent.flags)) {
        case GroupLayoutVertical: {
            // A group with no height yet has no contents, so its first child gets no spacing.
            const int s = p.h != 0 ? parent.spacing : 0;
            placed.x += p.x + ((parent.flags & GroupAlignRight) ? p.w - r.w - margin : margin);
            // Top alignment stacks downwards. With the parent's bottom at 100, spacing 5, margin 0
            // and a height of 20, the child's bottom lands at 100 - 5 - 20 = 75.
            placed.y +=
                (parent.flags & GroupAlignTop) ? p.y - s - margin - r.h : p.y + p.h + s + margin;
            break;
        }
        case GroupLayoutHorizontal: {
            const int s = p.w != 0 ? parent.spacing : 0;
            placed.y += p.y + ((parent.flags & GroupAlignTop) ? p.h - r.h - margin : margin);
            placed.x +=
                (parent.flags & GroupAlignRight) ? p.x - s - margin - r.w : p.x + p.w + s + margin;
            break;
        }
        default:
            // The anchor picks the parent's edge and the alignment picks the child's edge that
            // meets it. Anchored and aligned right in a parent 800 wide at x = 0, a child 100 wide
            // with margin 5 starts at 800 - 105 = 695.
            placed.x += p.x + ((flags & GroupAnchorRight) ? p.w : 0);
            placed.x += (flags & GroupAlignRight) ? -(r.w + margin) : margin;
            placed.y += p.y + ((flags & GroupAnchorTop) ? p.h : 0);
            placed.y += (flags & GroupAlignTop) ? -(r.h + margin) : margin;
            break;
    }
    return placed;
}

// Takes the union of both rectangles. The next stacked child is placed from this extent, so it
// must be updated after every placement; free groups keep the size they were given.
void UIContext::grow(Group& group, const Rect& r) {
    if (!stacks(group.flags)) return;
    Rect& g = group.rect;
    const int left = std::min(g.x, r.x);
    const int bottom = std::min(g.y, r.y);
    const int right = std::max(g.x + g.w, r.x + r.w);
    const int top = std::max(g.y + g.h, r.y + r.h);
    g = Rect{left, bottom, right - left, top - bottom};
}

Rect UIContext::placeWidget(const Rect& r) {
    Rect placed = placeIn(groups[current], r, 0, 0);
    grow(groups[current], placed);
    return placed;
}

void UIContext::pushGroup(int flags, const Rect& placed, int margin, int spacing) {
    // The index stops at kMaxGroups - 1. The count lets endGroup swallow the matching number of
    // calls before it pops a real group.
    if (current + 1 >= kMaxGroups) {
        ++overflow;
        return;
    }
    groups[++current] = Group{placed, flags, margin, spacing};
}

void UIContext::beginGroup(int flags, const Rect& r) {
    const Group& parent = groups[current];
    int effective = flags;
    if ((flags & GroupExact) && (flags & GroupLayoutFree)) {
        effective = flags;
    } else if (flags & GroupInherit) {
        // Under a free parent there is no stacking to inherit, so a default is used: 1362 = 1024 +
        // 256 + 64 + 16 + 2, that is anchored top and left, aligned top and left, vertical.
        effective = layout_of(parent.flags) == GroupLayoutFree ? 1362 : parent.flags;
    } else if (stacks(parent.flags) && stacks(flags)) {
        // Nested stacks take the parent's alignment in place of their own, so both grow in the
        // same direction.
        effective = (flags & ~GroupAlignMask) | (parent.flags & GroupAlignMask);
    }
    const int margin = (effective & GroupNoMargin) ? 0 : painter->canvasMargin();
    const int spacing = (effective & GroupNoSpacing) ? 0 : painter->canvasSpacing();
    pushGroup(effective, placeIn(parent, r, effective, margin), margin, spacing);
}

void UIContext::endGroup() {
    if (overflow > 0) {
        --overflow;
        return;
    }
    if (current == 0) return;
    const Group closed = groups[current--];
    const int m = closed.margin;
    // The margin was left free outside the group's rectangle by placeIn and is added back here, so
    // that the parent's next child clears it. The parent only learns the group's size now, after
    // the contents have been placed.
    grow(groups[current],
         Rect{closed.rect.x - m, closed.rect.y - m, closed.rect.w + 2 * m, closed.rect.h + 2 * m});
    painter->drawFrame(closed.rect, closed.margin, 0);
}

// Focus is one flag shared by all widgets; the press position decides whose it is. A hit therefore
// needs the press and the release inside the same rectangle, while focus survives the cursor
// leaving it.
UIContext::Press UIContext::track(const Rect& r) {
    const ButtonRecord& left = buttons[0];
    const bool pressedHere = contains(r, left.pressX, left.pressY);
    Press press;
    press.hover = contains(r, cursor[0], cursor[1]);
    if ((left.state & ButtonWentDown) && pressedHere) focus = true;
    press.focus = focus && pressedHere && (left.state & ButtonHeld);
    press.hit = press.focus && (left.state & ButtonWentUp) && press.hover;
    return press;
}

int UIContext::lineUnderCursor(const Rect& r, const Rect& ri, int count) const {
    if (ri.h <= 0 || cursor[0] < r.x + ri.x || cursor[0] >= r.x + ri.x + ri.w) return -1;
    const int below = r.y + ri.y + ri.h - cursor[1];
    if (below < 1) return -1;
    const int line = (below - 1) / ri.h;
    return line < count ? line : -1;
}

void UIContext::label(const Rect& r, const char* text, int style) {
    Rect rt;
    int lines = 0;
    const Rect placed = placeWidget(painter->labelRect(r, text, rt, lines));
    painter->drawLabel(placed, text, rt, lines, contains(placed, cursor[0], cursor[1]), style);
}

bool UIContext::button(const Rect& r, const char* text, bool* state, int style) {
    Rect rt;
    const Rect placed = placeWidget(painter->buttonRect(r, text, rt));
    const Press press = track(placed);
    if (press.hit && state) *state = !*state;
    // With a state the button shows as a toggle; without one it looks pressed only while held with
    // the cursor over it.
    const bool isDown = state ? *state : press.focus && press.hover;
    painter->drawButton(placed, text, rt, isDown, press.hover, press.focus, style);
    return press.hit;
}

bool UIContext::checkButton(const Rect& r, const char* text, bool* state, int style) {
    Rect rt, rc;
    const Rect placed = placeWidget(painter->checkRect(r, text, rt, rc));
    const Press press = track(placed);
    if (press.hit && state) *state = !*state;
    painter->drawCheck(placed, text, rt, rc, state && *state, press.hover, press.focus, style);
    return press.hit;
}

bool UIContext::radioButton(int value, const Rect& r, const char* text, int* selected, int style) {
    Rect rt, rc;
    const Rect placed = placeWidget(painter->radioRect(r, text, rt, rc));
    const Press press = track(placed);
    if (press.hit && selected) *selected = value;
    painter->drawRadio(placed, text, rt, rc, selected && *selected == value, press.hover,
                       press.focus, style);
    return press.hit;
}

bool UIContext::listItem(int value, const Rect& r, const char* text, int* selected, int style) {
    Rect rt;
    const Rect placed = placeWidget(painter->itemRect(r, text, rt));
    const Press press = track(placed);
    if (press.hit && selected) *selected = value;
    painter->drawItem(placed, text, rt, selected && *selected == value, press.hover, style);
    return press.hit;
}

bool UIContext::listBox(const Rect& r, int count, const char* const* texts, int* selected,
                        int style) {
    Rect ri, rt;
    const Rect placed = placeWidget(painter->listRect(r, count, texts, ri, rt));
    const Press press = track(placed);
    const int hovered = press.hover ? lineUnderCursor(placed, ri, count) : -1;
    bool changed = false;
    // The line at the release counts, not the one at the press, so the user may slide along the
    // list before letting go. Releasing on the line already selected reports no change.
    if (press.focus && (buttons[0].state & ButtonWentUp) && hovered >= 0 && selected &&
        hovered != *selected) {
        *selected = hovered;
        changed = true;
    }
    painter->drawList(placed, count, texts, ri, rt, selected ? *selected : -1, hovered, style);
    return changed;
}

bool UIContext::comboBox(const Rect& r, int count, const char* const* texts, int* selected,
                         int style) {
    Rect rt, ra;
    const int chosen = selected ? *selected : -1;
    const Rect placed = placeWidget(painter->comboRect(r, count, texts, chosen, rt, ra));
    const Press press = track(placed);
    // Just one rectangle is remembered, so opening another combo box replaces this one as the open
    // list.
    bool open = comboOpen && same_rect(openCombo, placed);
    if (press.hit) open = !open;
    bool changed = false;
    painter->drawCombo(placed, count, texts, rt, ra, chosen, press.hover, press.focus, style);
    if (open) {
        Rect ri, rti;
        const Rect options = painter->comboOptionsRect(placed, count, texts, ri, rti);
        const Press onOptions = track(options);
        const int hovered = onOptions.hover ? lineUnderCursor(options, ri, count) : -1;
        const ButtonRecord& left = buttons[0];
        // Picking the option already chosen also returns true, unlike listBox. The drawing in this
        // pass still uses the value of chosen read at the start.
        if (onOptions.hit && hovered >= 0) {
            if (selected) *selected = hovered;
            changed = true;
            open = false;
        } else if ((left.state & ButtonWentDown) && !onOptions.focus && !press.focus) {
            // A press outside both parts closes the list. A press on the box itself is exempt,
            // since its release toggles the list; closing here as well would make that release
            // open it again.
            open = false;
        }
        if (open) {
            painter->drawComboOptions(options, count, texts, ri, rti, chosen, hovered,
                                      onOptions.hover, onOptions.focus, style);
        }
    }
    if (open) {
        comboOpen = true;
        openCombo = placed;
    } else if (same_rect(openCombo, placed)) {
        // Only the box that owned the open list may clear the flag; otherwise any closed combo box
        // in the pass would shut another one's list.
        comboOpen = false;
    }
    return changed;
}

bool UIContext::horizontalSlider(const Rect& r, float min, float max, float* value, int style) {
    Rect rs, rc;
    const Rect placed = placeWidget(painter->sliderRect(r, rs, rc));
    const Press press = track(placed);
    const float range = max - min;
    float fraction = range != 0.0f && value ? (*value - min) / range : 0.0f;
    bool changed = false;
    // Hover is not required, so a drag continues beyond the bar and is clamped to its ends.
    if (press.focus && value && rs.w > 0) {
        const float picked =
            std::clamp(static_cast<float>(cursor[0] - (placed.x + rs.x)) / rs.w, 0.0f, 1.0f);
        const float wanted = picked * range + min;
        // Steps up to a thousandth of the range are ignored, so holding still does not report
        // changes. From 0 to 10 on a bar 200 wide, 50 pixels in gives 2.5, and the value must
        // differ by more than 0.01.
        if (std::fabs(wanted - *value) > std::fabs(range) * 0.001f) {
            *value = wanted;
            fraction = picked;
            changed = true;
        }
    }
    painter->drawSlider(placed, rs, std::clamp(fraction, 0.0f, 1.0f), rc, press.hover, style);
    return changed;
}

bool UIContext::applyKeys(char* text, int bufferSize, int& length) {
    bool changed = false;
    // Return clears editing, which ends the loop and leaves later keys of the pass unused.
    for (int i = 0; i < keys && editing; ++i) {
        const int key = keyBuffer[i];
        if (key == kKeyLeft) {
            --caret;
        } else if (key == kKeyRight) {
            ++caret;
        } else if (key == kKeyHome) {
            caret = 0;
        } else if (key == kKeyEnd) {
            caret = length;
        } else if (key == kKeyReturn) {
            editing = false;
        } else if (key == kKeyBackspace) {
            if (caret > 0) {
                // The byte count includes the terminator: with "abcd" and caret 2, three bytes
                // move down by one and leave "acd".
                std::memmove(text + caret - 1, text + caret,
                             static_cast<size_t>(length - caret + 1));
                --caret;
                --length;
                changed = true;
            }
        } else if (key == kKeyDelete) {
            if (caret < length) {
                std::memmove(text + caret, text + caret + 1, static_cast<size_t>(length - caret));
                --length;
                changed = true;
            }
        } else if (key > 0 && key < kFirstSpecialKey && length < bufferSize - 1) {
            // Opens a gap by moving the tail and its terminator up. The length test above keeps
            // one byte for that terminator, so a buffer of 8 takes at most 7 characters.
            std::memmove(text + caret + 1, text + caret, static_cast<size_t>(length - caret + 1));
            text[caret++] = static_cast<char>(key);
            ++length;
            changed = true;
        }
        // Clamping after each key lets the caret keys step past the ends freely and keeps the
        // offsets of the next edit inside the text.
        caret = std::clamp(caret, 0, length);
    }
    return changed;
}

bool UIContext::lineEdit(const Rect& r, char* text, int bufferSize, int* length, int style) {
    Rect rt;
    const Rect placed = placeWidget(painter->editRect(r, text, rt));
    const Press press = track(placed);
    int textLength = static_cast<int>(strnlen(text, static_cast<size_t>(std::max(bufferSize, 0))));
    if (textLength >= bufferSize) textLength = std::max(bufferSize - 1, 0);
    bool here = editing && same_rect(editedRect, placed);
    if (press.hit) {
        editing = here = true;
        editedRect = placed;
        caret = std::min(painter->pickedChar(text, cursor[0] - (placed.x + rt.x)), textLength);
    } else if (here && (buttons[0].state & ButtonWentDown) && !press.focus) {
        // Happens before the keys are applied, so a press elsewhere also stops this pass's keys
        // from reaching the text.
        editing = here = false;
    }
    bool changed = false;
    if (here) {
        caret = std::clamp(caret, 0, textLength);
        changed = applyKeys(text, bufferSize, textLength);
        // Return may have ended the editing inside applyKeys, in which case no caret is drawn.
        here = editing;
    }
    if (!editing) caret = -1;
    if (length) *length = textLength;
    painter->drawEdit(placed, text, rt, here ? caret : -1, here, press.hover, press.focus, style);
    return changed;
}

bool UIContext::beginPanel(Rect& r, const char* text, bool* isUnfolded, int style) {
    Rect rt, ra;
    const Rect placed = placeWidget(painter->panelRect(r, text, rt, ra));
    const Press press = track(placed);
    const ButtonRecord& left = buttons[0];
    if (press.focus && (left.state & ButtonWentDown)) {
        // The address of the caller's rectangle identifies the panel, because its position changes
        // during the drag.
        draggedPanel = &r;
        dragOrigin = r;
    }
    const int dx = cursor[0] - left.pressX;
    const int dy = cursor[1] - left.pressY;
    // Tests draggedPanel and not focus, since the moved header may no longer contain the press
    // point. Moving from the saved origin avoids accumulated steps: x = 40, pressed at 100 and now
    // at 130, gives 70. Any offset from the press point also rules out the toggle below.
    if (draggedPanel == &r && (left.state & ButtonHeld) && (dx != 0 || dy != 0)) {
        r.x = dragOrigin.x + dx;
        r.y = dragOrigin.y + dy;
    } else if (press.hit && isUnfolded) {
        *isUnfolded = !*isUnfolded;
    }
    const bool unfolded = isUnfolded && *isUnfolded;
    painter->drawPanel(placed, text, rt, ra, unfolded, press.hover, press.focus, style);
    // Pushed even when folded, so endPanel is needed whatever is returned. The empty rectangle at
    // the header's lower left corner makes the contents stack downwards from there.
    pushGroup(GroupLayoutVertical | GroupAlignTop, Rect{placed.x, placed.y, 0, 0},
              painter->canvasMargin(), painter->canvasSpacing());
    return unfolded;
}

void UIContext::endPanel() { endGroup(); }

}  // namespace rv
