/*
 * Turns GLUT callbacks into events for a single viewer state, and gives that state GLUT's clock,
 * modifiers, redisplay and buffer swap in return. Each callback builds an event, declares its
 * values by name and passes it to dispatch, which keeps the first failure and ends the main loop.
 * run_viewer creates the state, then the GPU layer, then registers the callbacks, replays any
 * input and queues a read before it enters the loop. The failure flag decides the exit status
 * afterwards.
 */
#include "viewer_window.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "ConsoleLine.h"
#include "GLUIPainter.h"
#include "GpuContext.h"
#include "ViewerState.h"
#include "cNameSpace.h"
#include "end_process.h"
#include "special_keys.h"
#include "trace_line.h"
#include "viewer_display.h"
#include "viewer_output.h"

namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusFailed = 1;
constexpr int kFirstSide = 640;
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

// The window's side of the viewer: GLUT for time, input state and redisplay,
// the display for GL.
class GlutOutput final : public ViewerOutput {
public:
    int elapsedMilliseconds() override { return glutGet(GLUT_ELAPSED_TIME); }
    // GLUT defines the modifiers only while a keyboard, special or mouse callback is running.
    int currentModifiers() override { return glutGetModifiers(); }
    int maxTextureSide() override { return max_texture_side(); }
    void idlePause() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void postRedisplay() override { glutPostRedisplay(); }
    void quit(int status) override { end_process(status); }
    void makeImageTexture(const ImageSetup& setup) override { view.makeImageTexture(setup); }
    void beginFrame(int width, int height) override { view.beginFrame(width, height); }
    void display(ViewerScene& scene, const Trackball& trackball, int width, int height) override {
        view.display(scene, trackball, width, height);
    }
    void endFrame() override { glutSwapBuffers(); }

private:
    // Constructed together with the output, before createGPU has run, so its constructor cannot
    // count on a GL context.
    ViewerDisplay view;
};

// The one viewer, reached by the callbacks, and the failure that ended the
// main loop.
ViewerState* viewer = nullptr;
// Never cleared once set: dispatch then drops events, and run_viewer reads it after the loop.
bool failed = false;
std::string failure;

// Keeps the text of the first failure only. The text is copied, because what() does not outlive
// its exception.
void fail(const std::string& text) {
    if (!failed) failure = text;
    failed = true;
    glutLeaveMainLoop();
}

// Every callback hands its event to the viewer here; a failure leaves the
// main loop instead of unwinding through GLUT.
void dispatch(psv& event) {
    // glutLeaveMainLoop only asks the loop to stop and returns, so further callbacks can still
    // arrive after a failure.
    if (failed) return;
    try {
        viewer->dispatchEvent(event);
    } catch (const char* text) {
        fail(text);
    } catch (const std::exception& error) {
        fail(error.what());
    }
}

void with_position(psv& event, int x, int y) {
    event.declare("x", x, true);
    event.declare("y", y, true);
}

void on_display() {
    psv event = make_event(EVENT_DISPLAY, "EVENT_DISPLAY");
    dispatch(event);
}

// A key event: the key, where the pointer is and the modifiers.
void key_event(int type, const char* name, int key, int x, int y) {
    psv event = make_event(type, name);
    event.declare("key", key, true);
    with_position(event, x, y);
    event.declare("mod", glutGetModifiers(), true);
    dispatch(event);
}

void on_keyboard(unsigned char key, int x, int y) {
    key_event(EVENT_KEYBOARD, "EVENT_KEYBOARD", key, x, y);
}

// The event type must tell the two kinds of key apart, since their codes overlap: GLUT_KEY_LEFT is
// 100, and so is the character 'd'.
void on_special(int key, int x, int y) { key_event(EVENT_SKEYBOARD, "EVENT_SKEYBOARD", key, x, y); }

void on_idle() {
    psv event = make_event(EVENT_IDLE, "EVENT_IDLE");
    dispatch(event);
}

void on_reshape(int width, int height) {
    psv event = make_event(EVENT_RESHAPE, "EVENT_RESHAPE");
    event.declare("w", width, true);
    event.declare("h", height, true);
    dispatch(event);
}

void on_mouse(int button, int state, int x, int y) {
    // A non-zero result is a key code: the wheel then reaches the viewer as a special key, without
    // "button" and "state".
    const int wheel = wheel_key(button, state);
    psv event = wheel != 0 ? make_event(EVENT_SKEYBOARD, "EVENT_SKEYBOARD")
                           : make_event(EVENT_MOUSE_BUTTON, "EVENT_MOUSE_BUTTON");
    if (wheel != 0) {
        event.declare("key", wheel, true);
    } else {
        event.declare("button", button, true);
        event.declare("state", state, true);
    }
    with_position(event, x, y);
    event.declare("mod", glutGetModifiers(), true);
    dispatch(event);
}

// Carries no "mod" value, because GLUT does not define the modifiers during a motion callback.
void on_motion(int x, int y) {
    psv event = make_event(EVENT_MOUSE_MOTION, "EVENT_MOUSE_MOTION");
    with_position(event, x, y);
    dispatch(event);
}

void on_dial(int dial, int value) {
    psv event = make_event(EVENT_DIAL, "EVENT_DIAL");
    event.declare("dial", dial, true);
    event.declare("val", value, true);
    dispatch(event);
}

// GLUT attaches these to the current window, so a window must exist before this runs.
void register_callbacks() {
    glutReshapeFunc(on_reshape);
    glutDisplayFunc(on_display);
    glutKeyboardFunc(on_keyboard);
    glutSpecialFunc(on_special);
    glutMotionFunc(on_motion);
    glutMouseFunc(on_mouse);
    glutIdleFunc(on_idle);
    glutDialsFunc(on_dial);
    // The button box shares the dial handler: its button number arrives as "dial" and its state as
    // "val".
    glutButtonBoxFunc(on_dial);
}

}  // namespace

int run_viewer(const ViewerOptions& options) {
    GlutOutput output;
    ViewerState state(output, new rv::GLUIPainter, options.port);
    // dispatch dereferences this pointer directly, so it is set before any callback is registered.
    viewer = &state;
    state.resetTrackball();
    // The window path of the GPU layer: never the display-less one.
    unsetenv("WINX");
    try {
        createGPU();
    } catch (const char* text) {
        trace_text("ERRPR");
        ConsoleLine(std::cerr) << "glance: " << text << "\n";
        flush_all_output();
        return kStatusFailed;
    }
    // By default freeglut exits the process when the window is closed; with this option
    // glutMainLoop returns and the code after it runs.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    register_callbacks();
    // GLUT carries out a reshape request once control is back in its event loop, not inside this
    // call.
    glutReshapeWindow(kFirstSide, kFirstSide);
    if (!options.input.empty()) state.replay(options.input);
    // Goes to the back of the queue, behind anything the replay has left there.
    state.eventQueue.push_back(make_event(EVENT_READ, "EVENT_READ"));
    glutReshapeWindow(kWindowWidth, kWindowHeight);
    glutMainLoop();
    // GLUT has closed the window and its context: end without tearing down.
    if (failed) {
        std::cout << "\n catch \n" << failure << "\n";
        end_process(kStatusFailed);
    }
    end_process(kStatusDone);
}
