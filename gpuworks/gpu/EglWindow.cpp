/*
 * Creates an off-screen OpenGL context through EGL and owns it together with its small pbuffer.
 * Construction goes display, API, config, surface, context, then makes the context current on the
 * constructing thread; a failing step throws after the earlier ones are undone. The display is
 * shared by the whole process behind a mutex, so a window releases only its own surface and
 * context.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <mutex>

#include "ConsoleLine.h"
#include "GlWindow.h"
#include "err.h"

namespace {

// Throws "<call> failed (EGL error 0x....)".
[[noreturn]] void fail(const char* call) {
    // eglGetError reports on this thread's latest EGL call and resets the error, so no other EGL
    // call may come between the failure and this one.
    char text[128];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", call,
                  static_cast<unsigned>(eglGetError()));
    // Passed through "%s" so that the text is not itself read as a format.
    err("%s", text);
}

// The process's one surfaceless display, initialised on first use and never
// terminated: every context of the process shares it, and EGL counts no
// initialisations. A failed attempt is tried again by the next context.
EGLDisplay surfaceless_display() {
    static std::mutex mutex;
    static EGLDisplay display = EGL_NO_DISPLAY;
    // Held through initialisation, so two threads making their first window cannot both initialise
    // the display.
    std::lock_guard<std::mutex> lock(mutex);
    if (display != EGL_NO_DISPLAY) return display;
    EGLDisplay candidate =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY) fail("eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA)");
    EGLint major = 0, minor = 0;
    if (eglInitialize(candidate, &major, &minor) != EGL_TRUE) fail("eglInitialize");
    // Stored only once eglInitialize has succeeded; stored earlier, a failure would leave later
    // callers with an unusable display.
    display = candidate;
    return display;
}

class EglWindow final : public GlWindow {
public:
    // A constructor that throws gets no destructor call, so what create() had already made is
    // released here.
    EglWindow() {
        try {
            create();
        } catch (...) {
            release();
            throw;
        }
    }
    ~EglWindow() override {
        release();
        ConsoleLine() << "Killed window... Take care now. Bye, bye then.\n" << std::flush;
    }

    bool makeCurrent() override {
        return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
    }

private:
    void create() {
        display = surfaceless_display();
        // The bound API is per-thread state and starts as OpenGL ES, so it must be set before
        // eglCreateContext to get a desktop context.
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) fail("eglBindAPI(EGL_OPENGL_API)");
        // The colour and depth sizes are minimums to eglChooseConfig, which is why the colour
        // sizes are checked again for equality.
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_DEPTH_SIZE,
                                           16,
                                           EGL_NONE};
        EGLConfig config = true_colour_config(configAttributes);
        const EGLint surfaceAttributes[] = {EGL_WIDTH, 10, EGL_HEIGHT, 10, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
        if (surface == EGL_NO_SURFACE) fail("eglCreatePbufferSurface");
        // The compatibility profile keeps what the texture code uses and a core profile drops:
        // GL_CLAMP, glEnable on a texture target and the single GL_EXTENSIONS string.
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT) fail("eglCreateContext");
        if (!makeCurrent()) fail("eglMakeCurrent");
    }

    // The first matching config with exactly 8 bits per colour (24 colour
    // bits); EGL would rank deeper colour first.
    EGLConfig true_colour_config(const EGLint* attributes) {
        EGLConfig configs[64];
        EGLint found = 0;
        if (eglChooseConfig(display, attributes, configs, 64, &found) != EGL_TRUE)
            fail("eglChooseConfig");
        // A 10-bit-per-colour config, for example, meets the minimum of 8 and sorts first, but is
        // passed over here.
        for (EGLint i = 0; i < found; ++i) {
            // Starting from zero means a size that cannot be queried rejects the config.
            EGLint red = 0, green = 0, blue = 0;
            eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &red);
            eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &green);
            eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &blue);
            if (red == 8 && green == 8 && blue == 8) return configs[i];
        }
        err("%s",
            "eglChooseConfig found no pbuffer config with 8 bits per colour and 16 depth bits");
    }

    // Releases the context from this thread when it is current here; EGL
    // frees a context current on another thread once that thread lets go.
    void release() {
        // Unbinds only if this very context is current, so that destroying one window leaves
        // another window's context bound on the thread. A context destroyed while still current
        // would live on until unbound.
        if (context != EGL_NO_CONTEXT && eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        // Cleared handles make a second call do nothing.
        context = EGL_NO_CONTEXT;
        surface = EGL_NO_SURFACE;
    }

    // The empty defaults let release() run after a failure at any step of create(), skipping what
    // was never made.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

}  // namespace

std::unique_ptr<GlWindow> makeEglWindow() { return std::make_unique<EglWindow>(); }
