#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "xwd_image.h"

typedef struct _XDisplay Display;

// Screenshots of an Xvfb screen, read from the frame-buffer file the server
// keeps under -fbdir, and waits for the screen to show something: between
// screenshots the watch sleeps on the X connection until the server reports
// that something was drawn (the DAMAGE extension on the root window), so a
// wait ends as soon as the program under test has drawn what it waits for.
// A screenshot during which something was drawn is taken again, so none is
// half of one picture and half of the next.
// The display is the one in DISPLAY. One thread.
class ScreenWatch {
public:
    // `frameBufferFile`: "<fbdir>/Xvfb_screen0". Throws a text without a
    // display or without the DAMAGE extension.
    explicit ScreenWatch(const std::string& frameBufferFile);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    XwdImage capture() const;
    // Takes screenshots until `shows` holds for one (true, that one in
    // `last`) or `limit` has passed (false, the last one in `last`).
    bool waitFor(const std::function<bool(const XwdImage&)>& shows, std::chrono::milliseconds limit,
                 XwdImage* last = nullptr);
    // Runs `action`, then waits until something is drawn after it began
    // (true) or `limit` passes (false).
    bool drawsAfter(const std::function<void()>& action, std::chrono::milliseconds limit);

private:
    // Takes the damage reports that have come; true when there were any.
    bool takeReports();
    // Sleeps on the connection until a report comes or the deadline.
    bool awaitReport(std::chrono::steady_clock::time_point deadline);

    std::string file;
    Display* display = nullptr;
    unsigned long damage = 0;
    int damageEvent = 0;
};
