#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>

// One GLSL program of one vertex and one fragment shader, made through the ARB
// shader-object entry points. States: cleared (all zero) -> built (objects
// made, `built` 1) -> released (cleared again). Owns its GL objects and its
// source copies; the destructor releases them, so a program must be destroyed
// on the thread of the GL context it was built in. While the GPU layer is off
// every operation does nothing (loadSources still reads, release still clears).
class gpuProgram {
public:
    gpuProgram() = default;
    ~gpuProgram();
    gpuProgram(const gpuProgram&) = delete;
    gpuProgram& operator=(const gpuProgram&) = delete;

    // Compiles both texts and links them; the texts are read during the call
    // only. Objects of an earlier build are released first. A failure prints
    // the compiler's log and throws "gpuProgram::Compile Vert Error",
    // "gpuProgram::Compile Frag Error" (the failing text echoed between
    // newlines before) or "gpuProgram::Link Error"; the objects made so far
    // stay until release.
    void build(const char* vertexSource, const char* fragmentSource);
    // Keeps private copies of the texts (the earlier copies go).
    void setSources(const char* vertexSource, const char* fragmentSource);
    // Reads the two files into the copies; the result of the second read.
    int loadSources(const char* vertexPath, const char* fragmentPath);
    // Frees the copies and deletes the GL objects; every field ends cleared.
    void release();

    void bind();
    // Makes no program current; a GL error found afterwards is dropped.
    void unbind();
    // The location of `name` in `program` ("No such uniform named" when -1).
    int getUniformLocation(GLhandleARB program, const char* name);

    // Setters of the named uniform of this program; they act on the program
    // current in GL, so make this one current first.
    void setUniform1f(const char* name, float value);
    void setUniform3f(const char* name, float x, float y, float z);
    void setUniformMatrix4(const char* name, const float* values, bool transpose);
    void setUniformMatrix3(const char* name, const float* values, bool transpose);
    void setUniform1i(const char* name, int value);
    void setSampler(const char* name, int unit);

    int built = 0;
    GLhandleARB programObject = 0;
    GLhandleARB vertexShader = 0;
    GLhandleARB fragmentShader = 0;
    std::unique_ptr<char[]> vertexText;
    std::unique_ptr<char[]> fragmentText;

private:
    void releaseObjects();
    GLint locationOf(const char* name);
};

// Reads the whole file at `path` into a new zero-terminated text in
// `destination`; 1 on success, 0 (destination left alone) when it cannot be
// opened or read.
int readShaderFile(std::unique_ptr<char[]>& destination, const char* path);
