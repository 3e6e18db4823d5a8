/*
 * Keeps one X connection with a damage object on the root window and pairs its reports with
 * screenshots read from a file. A report is sent once and then held back until takeReports drains
 * the queue and re-arms it, so both public waits start by draining. waitFor judges a picture, then
 * sleeps in awaitReport until the next drawing.
 */
#include "screen_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace {

[[noreturn]] void refuse(const std::string& why) {
    // The thrown pointer must stay valid after this function is left, so the text lives in a
    // static string, one per thread.
    static thread_local std::string text;
    text = why;
    throw text.c_str();
}

}  // namespace

ScreenWatch::ScreenWatch(const std::string& frameBufferFile) : file(frameBufferFile) {
    display = XOpenDisplay(nullptr);
    if (!display) refuse("no X display can be opened");
    int error = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &error)) {
        // The destructor does not run when the constructor throws.
        XCloseDisplay(display);
        refuse("the X server has no DAMAGE extension");
    }
    damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
    XSync(display, False);
}

ScreenWatch::~ScreenWatch() {
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
}

XwdImage ScreenWatch::capture() const { return read_xwd(file); }

bool ScreenWatch::takeReports() {
    bool reported = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damageEvent + XDamageNotify) reported = true;
    }
    // Re-arms the report: the next drawing sends a new one.
    if (reported) XDamageSubtract(display, damage, None, None);
    XFlush(display);
    return reported;
}

bool ScreenWatch::awaitReport(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (takeReports()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // The cast rounds down, so 5.7 ms left becomes 5; adding 1 sleeps past the deadline
        // instead of spinning just before it.
        poll(&connection, 1, static_cast<int>(left.count()) + 1);
    }
}

bool ScreenWatch::waitFor(const std::function<bool(const XwdImage&)>& shows,
                          std::chrono::milliseconds limit, XwdImage* last) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        takeReports();
        XwdImage image = capture();
        // Whatever was drawn while the file was read is reported by now.
        XSync(display, False);
        // Past the deadline the picture is judged even if something was drawn meanwhile.
        if (takeReports() && std::chrono::steady_clock::now() < deadline) continue;
        const bool done = shows(image);
        if (last) *last = std::move(image);
        if (done) return true;
        if (!awaitReport(deadline)) return false;
    }
}

bool ScreenWatch::drawsAfter(const std::function<void()>& action, std::chrono::milliseconds limit) {
    takeReports();
    action();
    // A report sent while the action ran counts; the limit starts at its return.
    return awaitReport(std::chrono::steady_clock::now() + limit);
}
