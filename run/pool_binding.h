#pragma once

struct HandlePool;

// The set_handles of one deliverable (the program or a loaded library).
using SetHandlesFunction = void (*)(HandlePool*);

// Binds a deliverable's handle functions to `pool`, unless they are bound to
// it already: a library loaded by several stages shares one copy of the
// handle functions, and binding it again would write the pool pointer while
// steps of the other stages read it. Each acquire is matched by a release
// before the library is unloaded; the last release forgets the binding, so a
// library loaded afresh is bound again. Any thread.
void acquire_pool_binding(SetHandlesFunction setHandles, HandlePool* pool);
void release_pool_binding(SetHandlesFunction setHandles);
