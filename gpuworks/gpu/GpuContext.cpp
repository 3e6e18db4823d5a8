#include "GpuContext.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>

#include "ConsoleLine.h"
#include "GlWindow.h"
#include "copy_program_texts.h"
#include "err.h"
#include "gl_api.h"
#include "gl_errors.h"
#include "gpuProgram.h"
#include "gpu_switch.h"

using gpu::checkGLErrorLine;
using gpu::isGpuDisabled;

namespace {

// The GL text `name`; a null one (no usable context) is thrown.
const char* gl_text(GLenum name, const char* call) {
    const GLubyte* text = glGetString(name);
    if (text == nullptr) err("%s returned null: no usable OpenGL context", call);
    return reinterpret_cast<const char*>(text);
}

void report_version() {
    const char* version = gl_text(GL_VERSION, "glGetString(GL_VERSION)");
    const char* extensions = gl_text(GL_EXTENSIONS, "glGetString(GL_EXTENSIONS)");
    ConsoleLine line;
    line << std::setw(15) << version << " opengl_version\n";
    if (std::strstr(extensions, "GL_ATI_texture_float") == nullptr) {
        line << std::setw(15) << extensions << " extensions\n"
             << "error init float textuires OGL"
             << " \"error init float textuires OGL\"\n";
    }
}

}  // namespace

GpuContext::GpuContext() {
    window = std::getenv("WINX") != nullptr ? makeEglWindow() : makeGlutWindow();
    report_version();
    setupGpgpuState();
    copyProgram = std::make_unique<gpuProgram>();
    copyProgram->build(kCopyVertexText, kCopyFragmentText);
    try {
        if (isGpuDisabled() == 0) gpu::glGenFramebuffersEXT(1, &fbo);
        checkGLErrorLine(__LINE__);
    } catch (...) {
        if (fbo != 0) gpu::glDeleteFramebuffersEXT(1, &fbo);
        throw;
    }
    currentTarget = nullptr;
    currentProgram = nullptr;
}

GpuContext::~GpuContext() {
    // GL names belong to this context: without it current here, they are
    // left to the context's end instead of hitting another context's objects.
    bool current = window->makeCurrent();
    try {
        if (current && isGpuDisabled() == 0 && fbo != 0) gpu::glDeleteFramebuffersEXT(1, &fbo);
        if (current) checkGLErrorLine(__LINE__);
    } catch (...) {
        // A pending GL error does not stop the teardown.
    }
    ConsoleLine() << std::setw(15) << "~GpuContext"
                  << " \"~GpuContext\"\n";
    if (!current)
        copyProgram->programObject = copyProgram->vertexShader = copyProgram->fragmentShader = 0;
    copyProgram.reset();
    window.reset();
}
