/*
 * Wraps upload, copy and read-back of GPU images. A caller uploads into textures[0], runs
 * copy_pass as often as needed and reads textures[0] again, since each pass leaves its result
 * there.
 */
#include "gpu_copy_pass.h"

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "gl_api.h"
#include "gpuProgram.h"
#include "invariant.h"

void upload_texture(Texture& texture, GLenum type, const void* pixels) {
    glEnable(texture.target);
    gpu::glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture.target, texture.glName());
    // This replaces pixels in existing storage, so the texture must already be allocated at this
    // size.
    glTexSubImage2D(texture.target, 0, 0, 0, texture.width, texture.height, texture.format, type,
                    pixels);
}

void read_texture(TextureArray& array, GLenum type, void* pixels) { array.readBack(pixels, type); }

void copy_pass(GpuContext& context, TextureArray& array, float scale) {
    INVARIANT(array.copyProgram != nullptr && array.spare && !array.textures.empty());
    gpuProgram& program = *array.copyProgram;
    context.useProgram(&program);
    run_fill_pass(array, program, [scale](gpuProgram& copy) { copy.setUniform1f("Scale", scale); });
}
