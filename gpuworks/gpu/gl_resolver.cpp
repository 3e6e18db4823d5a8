/*
 * Turns GL entry point names into addresses, through an installed resolver or, without one,
 * through EGL.
 */
#include "gl_resolver.h"

#include <EGL/egl.h>

#include <atomic>

#include "gl_entry_cells.h"

namespace gpu {
namespace {

std::atomic<GlResolver> current{nullptr};

}  // namespace

void* platformProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// The new resolver is in place before the cached addresses go; in the other order a look-up in
// between would cache an old address again.
GlResolver setGlResolver(GlResolver resolver) {
    GlResolver before = current.exchange(resolver);
    forgetEntryPoints();
    // Never null, so the result can be called or handed back later.
    return before == nullptr ? &platformProcAddress : before;
}

void* resolveEntryPoint(const char* name) {
    GlResolver resolver = current.load();
    return resolver == nullptr ? platformProcAddress(name) : resolver(name);
}

}  // namespace gpu
