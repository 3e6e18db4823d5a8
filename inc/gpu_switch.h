#pragma once

// The process-wide no-GPU switch: on hardware whose largest texture side is
// below 4096 the GPU layer does nothing (no framebuffer object, programs or
// render targets; textures are still made). Determined once, on the first ask,
// from the GL context current on the calling thread; it never changes after.
namespace gpu {

// 1 when the GPU layer is off, 0 when it is on. The first ask throws a text
// when no GL context is current on the calling thread.
int isGpuDisabled();

}  // namespace gpu
