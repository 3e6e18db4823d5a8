/*
 * Turns a pending GL error into console text and a thrown string. checkGLError takes one error
 * code from nextError, formats it with a few figures of the context, prints it and throws, or
 * returns 1 when the no-GPU switch is on. The info-log printers fetch the compile or link log of
 * an object and run the same check between their steps, so they can throw as well.
 */
#include "gl_errors.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "ConsoleLine.h"
#include "gl_api.h"
#include "gl_test_hooks.h"
#include "gpu_switch.h"

namespace gpu {
namespace {

// Named as the file by checkGLErrorLine whichever source calls it, so only the line number tells
// the callers apart.
constexpr const char* kLayerFile = "gpu_util";

// Null means that glGetError is asked.
std::atomic<GlErrorReader> errorReader{nullptr};

// Loads the reader once, so the null test and the call see the same pointer even if another thread
// swaps it.
GLenum nextError() {
    GlErrorReader reader = errorReader.load();
    return reader == nullptr ? glGetError() : reader();
}

GLint integer(GLenum name) {
    // A query that fails leaves the value alone, so 0 is printed then.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

void setGlErrorReader(GlErrorReader reader) { errorReader.store(reader); }

const char* glErrorString(GLenum code) {
    switch (code) {
        case GL_NO_ERROR:
            return "NO_ERROR";
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_STACK_OVERFLOW:
            return "GL_STACK_OVERFLOW";
        case GL_STACK_UNDERFLOW:
            return "GL_STACK_UNDERFLOW";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        case GL_INVALID_FRAMEBUFFER_OPERATION_EXT:
            return "GL_INVALID_FRAMEBUFFER_OPERATION_EXT";
        case GL_TABLE_TOO_LARGE:
            return "GL_TABLE_TOO_LARGE";
        default:
            return "UNKNOW ERROR";
    }
}

// Takes a single code per call; a further error that GL holds stays pending for the next check.
int checkGLError(const char* file, int line) {
    GLenum code = nextError();
    if (code == GL_NO_ERROR) return 0;
    // The thrown text lives in the failing thread's buffer, as err() does.
    thread_local char message[512];
    // Text beyond 511 characters is cut, and the terminator is always written.
    std::snprintf(message, sizeof message, "glError in file %s @ line %d: %s\n", file, line,
                  glErrorString(code));
    char depths[256];
    std::snprintf(
        depths, sizeof depths,
        "GL_RED_BITS      %d\nGL_GREEN_BITS  %d\nGL_BLUE_BITS    %d\nGL_MAX_TEXTURE_SIZE    %d\n",
        integer(GL_RED_BITS), integer(GL_GREEN_BITS), integer(GL_BLUE_BITS),
        integer(GL_MAX_TEXTURE_SIZE));
    ConsoleLine() << message << depths;
    // The type thrown is char*, which a handler for const char* catches too. The text lasts until
    // this thread's next failing check overwrites it.
    if (isGpuDisabled() == 0) throw static_cast<char*>(message);
    return 1;
}

int checkGLErrorLine(int line) { return checkGLError(kLayerFile, line); }

void printInfoLog(GLhandleARB object) {
    checkGLErrorLine(__LINE__);
    // Stays 0 when the switch is on, which skips the whole log block.
    GLint length = 0;
    if (isGpuDisabled() == 0)
        glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    checkGLErrorLine(__LINE__);
    // The length counts the terminator, so 1 is an empty log and 2 the shortest with text.
    if (length >= 2) {
        // The nothrow form gives null on failure, which the next test reports. The extra zeroed
        // character keeps the text terminated even if the fetch writes nothing.
        std::unique_ptr<char[]> log(new (std::nothrow) char[static_cast<size_t>(length) + 1]());
        if (!log) {
            ConsoleLine() << "ERROR: Could not allocate InfoLog buffer\n";
            throw "ERROR: Could not allocate InfoLog buffer\n";
        }
        GLsizei written = 0;
        glGetInfoLogARB(object, length, &written, log.get());
        ConsoleLine() << "InfoLog:\n" << log.get() << "\n\n";
    }
    checkGLErrorLine(__LINE__);
}

// With the switch on this skips the error checks too, which printInfoLog would still make.
void printInfoLogChecked(GLhandleARB object) {
    if (isGpuDisabled() == 0) printInfoLog(object);
}

}  // namespace gpu
