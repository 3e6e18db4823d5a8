#include <GL/freeglut.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

#include "GlWindow.h"
#include "err.h"

namespace {

constexpr int kSide = 10;

// freeglut ends the process when it finds no display; look first and throw.
// The returned connection is held until freeglut has its own: an X server
// whose last client leaves resets and refuses connections meanwhile.
Display* open_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        err("glutInit: no X display can be opened (DISPLAY=\"%s\")", name == nullptr ? "" : name);
    }
    return display;
}

// glutInit runs once per process; later windows reuse its connection.
void init_glut_once() {
    static std::mutex mutex;
    static bool initialised = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (initialised) return;
    Display* probe = open_display();
    static char programName[] = "single4";
    static char* arguments[] = {programName, nullptr};
    int argumentCount = 1;
    glutInitWindowSize(kSide, kSide);
    glutInitWindowPosition(0, 0);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInit(&argumentCount, arguments);
    XCloseDisplay(probe);
    initialised = true;
}

class GlutWindow final : public GlWindow {
public:
    GlutWindow() {
        init_glut_once();
        glutInitWindowSize(kSide, kSide);
        glutInitWindowPosition(0, 0);
        glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
        window = glutCreateWindow("viewer");
        if (window <= 0) err("%s", "glutCreateWindow(\"viewer\") failed");
    }
    ~GlutWindow() override {
        glutDestroyWindow(window);
        // freeglut closes windows in its event loop.
        glutMainLoopEvent();
    }

    bool makeCurrent() override {
        glutSetWindow(window);
        return glutGetWindow() == window;
    }

private:
    int window = 0;
};

}  // namespace

std::unique_ptr<GlWindow> makeGlutWindow() { return std::make_unique<GlutWindow>(); }
