#pragma once

#include <string>

typedef struct _XDisplay Display;

// Input for a top-level X window of a program under test, sent with
// XSendEvent as the window system would deliver it: key presses and
// releases, button presses and releases, and pointer motion with the held
// buttons in its state. Positions are the window's pixels, y downwards.
// Every call flushes the events to the server. The display is the one in
// DISPLAY; the window is found by its name when the object is made.
class XWindowInput {
public:
    // Modifier bits of an event's state (X's ShiftMask, ControlMask, Mod1Mask).
    static constexpr unsigned kShift = 1u << 0;
    static constexpr unsigned kCtrl = 1u << 2;
    static constexpr unsigned kAlt = 1u << 3;

    // Throws a text when there is no display or no top-level window `name`.
    explicit XWindowInput(const std::string& name);
    ~XWindowInput();
    XWindowInput(const XWindowInput&) = delete;
    XWindowInput& operator=(const XWindowInput&) = delete;

    // Press and release of the key of `keysym` (X keysym, "q" is XK_q).
    void key(unsigned long keysym, unsigned modifiers = 0);
    // X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
    void press(int button, int x, int y, unsigned modifiers = 0);
    void release(int button, int x, int y, unsigned modifiers = 0);
    // Motion with `button` held (0: none).
    void move(int button, int x, int y, unsigned modifiers = 0);
    // Press at (x0, y0), one motion to (x1, y1), release there.
    void drag(int button, unsigned modifiers, int x0, int y0, int x1, int y1);
    // The window manager's request to close the window (WM_DELETE_WINDOW).
    void close();

    unsigned long window() const { return target; }

private:
    void sendButton(int type, int button, int x, int y, unsigned state);

    Display* display = nullptr;
    unsigned long target = 0;
    unsigned long time = 1;
};
