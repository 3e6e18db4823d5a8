#pragma once

// Between the wrappers and the resolver of the GPU layer.
namespace gpu {

// Looks `name` up through the resolver in use.
void* resolveEntryPoint(const char* name);
// Forgets every resolved address.
void forgetEntryPoints();

}  // namespace gpu
