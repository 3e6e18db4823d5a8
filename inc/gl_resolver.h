#pragma once

// Looks OpenGL entry points up by name for the wrappers of gl_api.h. The
// default resolver is the platform's (eglGetProcAddress). Tests replace it to
// play a driver that lacks an entry point or to count look-ups.
namespace gpu {

using GlResolver = void* (*)(const char* name);

// Makes `resolver` the one the wrappers use (null: the platform's) and forgets
// every resolved address, so that the next call of each wrapper looks again.
// Returns the resolver used before. Call while no other thread makes GL calls.
GlResolver setGlResolver(GlResolver resolver);

// The platform's look-up.
void* platformProcAddress(const char* name);

}  // namespace gpu
