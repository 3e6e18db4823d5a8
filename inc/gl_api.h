#pragma once

// The OpenGL interface of the GPU layer: the GL 1.1 functions come from the
// system's GL headers and library; everything newer is reached through the
// wrappers below, declared from gl_entry_points.def in namespace gpu so that
// they never shadow libGL's own symbols.
//
// A wrapper resolves its entry point through the GL resolver (gl_resolver.h) on
// first use and keeps the address in a process-wide cell. An entry point that
// cannot be resolved prints "<name>notFound" on every call, which is skipped
// (value wrappers give 0). A wrapper marked as obeying the no-GPU switch does
// nothing (and gives 0) while isGpuDisabled() is 1. Call on the thread of the
// current GL context.
#include <GL/gl.h>
#include <GL/glext.h>

namespace gpu {

#define GL_ENTRY(guarded, Result, name, params, args) Result name params;
#include "gl_entry_points.def"
#undef GL_ENTRY

// The number of wrappers (one per line of gl_entry_points.def).
int entryPointCount();

}  // namespace gpu
