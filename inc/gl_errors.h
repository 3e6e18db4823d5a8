#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// GL error reporting of the GPU layer.
namespace gpu {

// The name of a GL error code ("GL_INVALID_ENUM"); "UNKNOW ERROR" for a code
// it does not list.
const char* glErrorString(GLenum code);

// Reads one pending GL error (those queued behind it stay queued). None: 0.
// One: prints "glError in file <file> @ line <line>: <name>" and the red,
// green and blue bit depths and GL_MAX_TEXTURE_SIZE to standard output, then
// throws the first line as a char* text of the calling thread (valid until
// its next failing check) while the GPU layer is on, or returns 1 while off.
int checkGLError(const char* file, int line);
// checkGLError with the layer's own file name, "gpu_util".
int checkGLErrorLine(int line);

// Prints the info log of a shader or program object ("InfoLog:\n<log>\n\n")
// when it holds at least two characters.
void printInfoLog(GLhandleARB object);
// printInfoLog while the GPU layer is on; nothing while it is off.
void printInfoLogChecked(GLhandleARB object);

}  // namespace gpu
