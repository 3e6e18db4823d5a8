#pragma once

#include <GL/gl.h>

// draw_full_quad, the quad that covers the viewport.
#include "fill_passes.h"

class GpuContext;
class Texture;
class TextureArray;

// The pass order of the GPU steps, on the calling thread's context, for tests
// and benchmarks.

// Uploads a whole image into `texture` on unit 0 (glTexSubImage2D); `pixels`
// hold width x height pixels of the texture's format in `type`.
void upload_texture(Texture& texture, GLenum type, const void* pixels);
// Reads the whole image of the array's textures[0] back
// (TextureArray::readBack).
void read_texture(TextureArray& array, GLenum type, void* pixels);
// One pass of the array's copy program (the pass pattern of the fill steps,
// fill_passes.h): renders textures[0] into the spare, multiplied by `scale`,
// then swaps the two (TextureArray::swap), so textures[0] holds the result.
void copy_pass(GpuContext& context, TextureArray& array, float scale);
