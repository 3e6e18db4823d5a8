#pragma once

#include <GL/gl.h>

// Hooks for the tests of the GPU layer; nothing else calls them.
namespace gpu {

// Determines the no-GPU switch as `disabled` (0 or 1) before it was asked.
// Throws a text when it is determined already.
void forceGpuSwitch(int disabled);

// Makes `reader` the source of GL errors that checkGLError reads (null: the
// driver's glGetError), so that tests can queue several errors.
using GlErrorReader = GLenum (*)();
void setGlErrorReader(GlErrorReader reader);

}  // namespace gpu
