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
    glTexSubImage2D(texture.target, 0, 0, 0, texture.width, texture.height, texture.format, type,
                    pixels);
}

void read_texture(TextureArray& array, GLenum type, void* pixels) { array.readBack(pixels, type); }

void draw_full_quad() {
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glEnd();
}

void copy_pass(GpuContext& context, TextureArray& array, float scale) {
    INVARIANT(array.copyProgram != nullptr && array.spare && !array.textures.empty());
    gpuProgram& program = *array.copyProgram;
    context.useProgram(&program);
    context.setRenderTarget(array.spare.get());
    context.bindTexture(array.textures[0].get(), 0);
    program.setSampler("Image", 0);
    program.setUniform1f("Scale", scale);
    draw_full_quad();
    array.swap(0);
}
