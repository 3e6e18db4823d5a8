#pragma once

#include <memory>

// The window-system side of a GPU context: a window (or an off-screen surface)
// whose OpenGL context is current on the thread that made it. Each backend
// lives in a file of its own; the rest of the layer sees only this.
class GlWindow {
public:
    GlWindow() = default;
    virtual ~GlWindow() = default;
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // Makes the context current on the calling thread; false when the window
    // system refuses (the context is current on another thread).
    virtual bool makeCurrent() = 0;
};

// EGL on Mesa's surfaceless platform: a desktop OpenGL compatibility context
// on a 10 x 10 pbuffer with 16 depth bits. Needs no display.
std::unique_ptr<GlWindow> makeEglWindow();
// A 10 x 10 freeglut window "viewer" (RGBA, double-buffered, depth). Needs a
// display.
std::unique_ptr<GlWindow> makeGlutWindow();
