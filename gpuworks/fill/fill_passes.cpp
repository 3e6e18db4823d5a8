/*
 * Runs shader passes over a texture array in turns: each pass reads slot 0, draws into the spare
 * texture and swaps the result into a slot. A chain starts with an upload into slot 0, and a pass
 * that swaps into slot 0 feeds the next one.
 */
#include "fill_passes.h"

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "gl_api.h"
#include "gpuProgram.h"
#include "invariant.h"

void upload_frame(TextureArray& array, GLenum type, const void* pixels) {
    requireGPU();
    INVARIANT(!array.textures.empty() && array.textures[0]);
    Texture& texture = *array.textures[0];
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(texture.target);
    gpu::glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture.target, texture.glName());
    // Replaces texels only, so the texture's storage must already exist at this size.
    glTexSubImage2D(texture.target, 0, 0, 0, texture.width, texture.height, texture.format, type,
                    pixels);
}

void run_fill_pass(TextureArray& array, gpuProgram& program, const PassUniforms& uniforms,
                   int swapSlot, int unit1Slot) {
    GpuContext& context = requireGPU();
    INVARIANT(array.spare && !array.textures.empty() && array.textures[0]);
    // Only the upper bound needs checking, since a negative slot means no second input.
    INVARIANT(unit1Slot < static_cast<int>(array.textures.size()));
    context.setRenderTarget(array.spare.get());
    context.bindTexture(array.textures[0].get(), 0);
    if (unit1Slot >= 0) context.bindTexture(array.textures[unit1Slot].get(), 1);
    program.setSampler("Image", 0);
    if (uniforms) uniforms(program);
    draw_full_quad();
    // Swapping only after the draw keeps input and target apart; with swapSlot 1, slot 0 stays the
    // next pass's input.
    array.swap(swapSlot);
}

void draw_full_quad() {
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glEnd();
}
