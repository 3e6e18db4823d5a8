#pragma once

#include <GL/gl.h>

#include <functional>

class TextureArray;
class gpuProgram;

// The pass pattern of the GPU fill steps over one texture array A, on the
// calling thread's GPU context ("getGPU(): ..." without one):
//   upload_frame   the host buffer into A.textures[0];
//   run_fill_pass  one pass of a program into A.spare, then A.swap(k);
//   A.readBack     A.textures[0] back into the host buffer.
// A broken invariant when A has no textures.

// glColorMask all on, A.textures[0] enabled and bound on unit 0, its whole
// image replaced by `pixels` (width x height of its format in `type`).
void upload_frame(TextureArray& array, GLenum type, const void* pixels);

// Sets a pass's uniforms besides "Image" on the program (current already).
using PassUniforms = std::function<void(gpuProgram& program)>;

// One pass of `program`, which the caller has made current: render target
// A.spare, A.textures[0] on unit 0 and, when `unit1Slot` is 0 or more,
// A.textures[unit1Slot] on unit 1; sampler "Image" = 0, `uniforms`, the quad
// over the target; then A.swap(swapSlot), so A.textures[swapSlot] holds the
// result. The render target is never an input of the same pass.
void run_fill_pass(TextureArray& array, gpuProgram& program, const PassUniforms& uniforms,
                   int swapSlot = 0, int unit1Slot = -1);

// The triangle strip (-1, -1), (-1, 1), (1, -1), (1, 1): with the layer's
// vertex text it covers the whole render target.
void draw_full_quad();
