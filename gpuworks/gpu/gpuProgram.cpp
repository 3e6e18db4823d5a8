/*
 * Compiles, links and selects shader programs through the ARB object calls, and holds copies of
 * shader texts. build works from the texts passed to it, not from the stored copies. The three GL
 * handles use 0 for none, and releaseObjects is where they are deleted and zeroed. The uniform
 * setters look a name up in this program but write to the program in use, so bind has to come
 * first. Failures surface as thrown strings.
 */
#include "gpuProgram.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ConsoleLine.h"
#include "gl_api.h"
#include "gl_errors.h"
#include "gpu_switch.h"

using gpu::checkGLErrorLine;
using gpu::isGpuDisabled;

namespace {

// Copies the terminator as well; the text must not be null.
std::unique_ptr<char[]> copy_of(const char* text) {
    size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

GLint parameter(GLhandleARB object, GLenum name) {
    // If the query writes nothing the 0 remains, which build reads as a failed compile or link.
    GLint value = 0;
    gpu::glGetObjectParameterivARB(object, name, &value);
    return value;
}

// Echoes the failing text between newlines and throws `failure`.
[[noreturn]] void fail_compile(const char* source, const char* failure) {
    // Callers pass literals as the failure, so the thrown pointer stays valid.
    ConsoleLine() << "\n" << source << "\n" << failure;
    throw failure;
}

}  // namespace

gpuProgram::~gpuProgram() {
    // An exception that leaves a destructor ends the process, and release can throw from its GL
    // check.
    try {
        release();
    } catch (...) {
        // A GL error pending at teardown is not this program's to report.
    }
}

void gpuProgram::build(const char* vertexSource, const char* fragmentSource) {
    // Returns before anything is touched, so earlier handles stay as they were.
    if (isGpuDisabled() == 1) return;
    // Building again on the same object deletes the previous GL objects first.
    releaseObjects();
    built = 1;
    vertexShader = gpu::glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    fragmentShader = gpu::glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // A null length array tells GL that the one string ends at its terminator.
    gpu::glShaderSourceARB(vertexShader, 1, &vertexSource, nullptr);
    gpu::glShaderSourceARB(fragmentShader, 1, &fragmentSource, nullptr);

    gpu::glCompileShaderARB(vertexShader);
    checkGLErrorLine(__LINE__);
    GLint vertexCompiled = parameter(vertexShader, GL_OBJECT_COMPILE_STATUS_ARB);
    gpu::printInfoLog(vertexShader);
    gpu::glCompileShaderARB(fragmentShader);
    checkGLErrorLine(__LINE__);
    GLint fragmentCompiled = parameter(fragmentShader, GL_OBJECT_COMPILE_STATUS_ARB);
    gpu::printInfoLog(fragmentShader);
    // Judged only after both compiles, so the logs of both shaders are printed before either
    // failure is thrown. If both failed, the vertex text is the one reported. The handles stay set
    // after a throw until the next build or release.
    if (vertexCompiled == 0) fail_compile(vertexSource, "gpuProgram::Compile Vert Error");
    if (fragmentCompiled == 0) fail_compile(fragmentSource, "gpuProgram::Compile Frag Error");

    programObject = gpu::glCreateProgramObjectARB();
    gpu::glAttachObjectARB(programObject, vertexShader);
    gpu::glAttachObjectARB(programObject, fragmentShader);
    gpu::glLinkProgramARB(programObject);
    checkGLErrorLine(__LINE__);
    GLint linked = parameter(programObject, GL_OBJECT_LINK_STATUS_ARB);
    gpu::printInfoLog(programObject);
    if (linked == 0) {
        ConsoleLine() << "gpuProgram::Link Error";
        throw "gpuProgram::Link Error";
    }
}

void gpuProgram::setSources(const char* vertexSource, const char* fragmentSource) {
    // The old copies are freed before the new ones are made, so the arguments must not point into
    // them.
    vertexText.reset();
    fragmentText.reset();
    vertexText = copy_of(vertexSource);
    fragmentText = copy_of(fragmentSource);
}

int gpuProgram::loadSources(const char* vertexPath, const char* fragmentPath) {
    // Dropped first, so a file that cannot be read leaves no text rather than the earlier one.
    vertexText.reset();
    fragmentText.reset();
    readShaderFile(vertexText, vertexPath);
    return readShaderFile(fragmentText, fragmentPath);
}

void gpuProgram::release() {
    vertexText.reset();
    fragmentText.reset();
    built = 0;
    releaseObjects();
}

void gpuProgram::releaseObjects() {
    // A program that was never built makes no GL call here, so it can be destroyed without a
    // current context.
    if (programObject == 0 && vertexShader == 0 && fragmentShader == 0) return;
    for (GLhandleARB object : {programObject, vertexShader, fragmentShader}) {
        if (object != 0) gpu::glDeleteObjectARB(object);
    }
    // Zeroed before the check, which can throw; otherwise a later release would delete the same
    // handles again.
    programObject = vertexShader = fragmentShader = 0;
    checkGLErrorLine(__LINE__);
}

void gpuProgram::bind() {
    // Handle 0, as before a build, selects no program.
    gpu::glUseProgramObjectARB(programObject);
    checkGLErrorLine(__LINE__);
}

void gpuProgram::unbind() {
    gpu::glUseProgramObjectARB(0);
    try {
        // The check still prints and consumes the error; only the exception is dropped.
        checkGLErrorLine(__LINE__);
    } catch (...) {
        // Leaving a program must not fail.
    }
}

int gpuProgram::getUniformLocation(GLhandleARB program, const char* name) {
    GLint location = gpu::glGetUniformLocationARB(program, name);
    // GL also gives -1 for a uniform that the linker removed as unused.
    if (location == -1) ConsoleLine() << "No such uniform named \"" << name << "\"\n";
    checkGLErrorLine(__LINE__);
    return location;
}

// Unlike getUniformLocation this makes no error check, so an error stays pending for a later one.
// GL ignores a write to location -1, so an unknown name costs a console line and nothing else.
GLint gpuProgram::locationOf(const char* name) {
    GLint location = gpu::glGetUniformLocationARB(programObject, name);
    if (location == -1) ConsoleLine() << "No such uniform named \"" << name << "\"\n";
    return location;
}

void gpuProgram::setUniform1f(const char* name, float value) {
    gpu::glUniform1fARB(locationOf(name), value);
}

void gpuProgram::setUniform3f(const char* name, float x, float y, float z) {
    gpu::glUniform3fARB(locationOf(name), x, y, z);
}

// Reads 16 floats for one matrix. GL expects columns first; transpose lets the caller pass rows
// first.
void gpuProgram::setUniformMatrix4(const char* name, const float* values, bool transpose) {
    gpu::glUniformMatrix4fv(locationOf(name), 1, transpose ? GL_TRUE : GL_FALSE, values);
}

void gpuProgram::setUniformMatrix3(const char* name, const float* values, bool transpose) {
    gpu::glUniformMatrix3fv(locationOf(name), 1, transpose ? GL_TRUE : GL_FALSE, values);
}

void gpuProgram::setUniform1i(const char* name, int value) {
    gpu::glUniform1iARB(locationOf(name), value);
}

// The unit is a plain index such as 3, not GL_TEXTURE3.
void gpuProgram::setSampler(const char* name, int unit) { setUniform1i(name, unit); }

// Returns 1 only after a complete read. On a failure it returns 0 and leaves the destination
// alone, because the buffer is moved in last.
int readShaderFile(std::unique_ptr<char[]>& destination, const char* path) {
    // Binary mode keeps the size from ftell equal to the bytes that fread delivers.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    // Covers a failed seek, and ftell reports its own failure as -1 too.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(size) + 1]);
    size_t read = std::fread(text.get(), 1, static_cast<size_t>(size), file);
    std::fclose(file);
    if (read != static_cast<size_t>(size)) return 0;
    // A file of 10 bytes gets a buffer of 11 with the terminator at index 10; an empty file gives
    // an empty string and counts as success.
    text[static_cast<size_t>(size)] = '\0';
    destination = std::move(text);
    return 1;
}
