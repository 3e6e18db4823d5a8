/*
 * Sends synthetic key, pointer and close events to one X11 window found by its title. The
 * constructor opens the connection and looks the window up; the other calls reuse both, and the
 * destructor closes the connection. Key, button and motion events take their time stamps from one
 * shared counter, so they stay in order across calls.
 */
#include "x_window_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

// Throws a const char*, so handlers must catch that type and not std::exception. The text is
// static per thread because a local string would be destroyed during unwinding; the pointer holds
// until the next refusal on the same thread.
[[noreturn]] void refuse(const std::string& why) {
    static thread_local std::string text;
    text = why;
    throw text.c_str();
}

// The top-level window named `name` below the root, 0 when there is none.
Window find_window(Display* display, const std::string& name) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    // Only direct children of the root are compared, and the first match ends the search. Each
    // fetched title and the child list belong to the caller and are released with XFree.
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (name == title) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

unsigned button_mask(int button) {
    // The button masks are consecutive bits, so button 3 gives Button1Mask << 2, which is
    // Button3Mask. Other numbers contribute no bit.
    return button >= 1 && button <= 5 ? Button1Mask << (button - 1) : 0;
}

// The fields that button and motion events share.
template <class PointerEvent>
void place(PointerEvent& event, int type, Display* display, Window target, Time time, int x, int y,
           unsigned state) {
    event.type = type;
    event.display = display;
    event.window = target;
    event.root = DefaultRootWindow(display);
    event.time = time;
    event.x = event.x_root = x;
    event.y = event.y_root = y;
    event.state = state;
    event.same_screen = True;
}

}  // namespace

XWindowInput::XWindowInput(const std::string& name) {
    display = XOpenDisplay(nullptr);
    if (!display) refuse("no X display can be opened");
    target = find_window(display, name);
    if (target == 0) {
        // The destructor does not run when a constructor throws, so the connection has to be
        // closed here.
        XCloseDisplay(display);
        refuse("no top-level window \"" + name + "\"");
    }
}

XWindowInput::~XWindowInput() { XCloseDisplay(display); }

void XWindowInput::key(unsigned long keysym, unsigned modifiers) {
    XEvent event{};
    XKeyEvent& k = event.xkey;
    k.display = display;
    k.window = target;
    k.root = DefaultRootWindow(display);
    k.same_screen = True;
    k.state = modifiers;
    k.keycode = XKeysymToKeycode(display, keysym);
    // Press and release reuse one event and differ only in type and time stamp.
    for (int type : {KeyPress, KeyRelease}) {
        k.type = type;
        k.time = time++;
        XSendEvent(display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
}

void XWindowInput::sendButton(int type, int button, int x, int y, unsigned state) {
    XEvent event{};
    place(event.xbutton, type, display, target, time++, x, y, state);
    event.xbutton.button = static_cast<unsigned>(button);
    XSendEvent(display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
               &event);
    // Xlib buffers requests; without the flush the event could wait until some later call.
    XFlush(display);
}

void XWindowInput::press(int button, int x, int y, unsigned modifiers) {
    sendButton(ButtonPress, button, x, y, modifiers);
}

void XWindowInput::release(int button, int x, int y, unsigned modifiers) {
    // X reports the button state from just before an event, so a release includes its own button
    // while a press does not.
    sendButton(ButtonRelease, button, x, y, modifiers | button_mask(button));
}

void XWindowInput::move(int button, int x, int y, unsigned modifiers) {
    XEvent event{};
    place(event.xmotion, MotionNotify, display, target, time++, x, y, modifiers | button_mask(button));
    XSendEvent(display, target, True, PointerMotionMask | ButtonMotionMask, &event);
    XFlush(display);
}

void XWindowInput::drag(int button, unsigned modifiers, int x0, int y0, int x1, int y1) {
    press(button, x0, y0, modifiers);
    // The whole way is covered by a single motion event at the end point, with no positions in
    // between.
    move(button, x1, y1, modifiers);
    release(button, x1, y1, modifiers);
}

void XWindowInput::close() {
    XEvent event{};
    XClientMessageEvent& c = event.xclient;
    c.type = ClientMessage;
    c.display = display;
    c.window = target;
    c.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    c.format = 32;
    // This asks the client to close its window and leaves the decision to it. Format 32 means that
    // the data is read from the long array.
    c.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    c.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}
