/*
 * Holds a row of equal textures plus one spare, so that a pass can read one texture while drawing
 * into another. swap() exchanges a slot with the spare and sets up both roles, and readBack()
 * copies a slot to memory.
 */
#include "TextureArray.h"

#include <cstring>
#include <utility>

#include "GpuContext.h"
#include "Texture.h"
#include "gl_errors.h"
#include "gpuProgram.h"
#include "invariant.h"
#include "texture_formats.h"

namespace {

// The form of the textures of `code` on the current driver.
bool driver_format(int code, TextureFormat& format) {
    GLint max3DSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3DSize);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    bool nvFloat =
        extensions != nullptr && std::strstr(extensions, "GL_NV_float_buffer") != nullptr;
    return texture_format(code, max3DSize, nvFloat, format);
}

}  // namespace

TextureArray::TextureArray(int width, int height, int count, int code)
    : count(count), code(code), width(width), height(height) {
    INVARIANT(count >= 0);
    // Borrowed from the context, which owns the program; it must not be used after the context is
    // gone.
    if (GpuContext* context = getGPU()) copyProgram = context->copyProgram.get();
    setupGpgpuState();
    // Sized before the format is known, so an unsupported code leaves count null slots, which
    // swap() and readBack() reject.
    textures.resize(static_cast<size_t>(count));
    TextureFormat format;
    if (!driver_format(code, format)) return;
    for (std::unique_ptr<Texture>& texture : textures)
        texture = makeTexture(code, format, width, height);
    spare = makeTexture(code, format, width, height);
}

TextureArray::~TextureArray() {
    for (std::unique_ptr<Texture>& texture : textures) texture.reset();
    textures.clear();
    spare.reset();
}

void TextureArray::swap(int slot) {
    GpuContext& context = requireGPU();
    INVARIANT(slot >= 0 && slot < static_cast<int>(textures.size()) && spare && textures[slot]);
    // With A in the slot and B as spare, the slot now holds B, bound for reading, and A becomes
    // the render target whose old texels may be overwritten. Keeping the two distinct matters
    // because GL leaves sampling the texture being drawn to undefined.
    std::swap(spare, textures[slot]);
    context.setRenderTarget(spare.get());
    context.bindTexture(textures[slot].get(), 0);
}

void TextureArray::readBack(void* buffer, GLenum type, int slot) {
    GpuContext& context = requireGPU();
    INVARIANT(slot >= 0 && slot < static_cast<int>(textures.size()) && textures[slot]);
    Texture& texture = *textures[slot];
    context.bindTexture(&texture, 0);
    // Packs rows without padding. Under GL's default of 4, a row of three one-byte texels would
    // take 4 bytes and shift every later row in the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Copies the whole of level 0, so buffer must have room for width * height texels of the given
    // type.
    glGetTexImage(texture.target, 0, texture.format, type, buffer);
    gpu::checkGLErrorLine(__LINE__);
}
