#include "TextureArray.h"

#include <cstring>

#include "GpuContext.h"
#include "Texture.h"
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
    if (GpuContext* context = getGPU()) copyProgram = context->copyProgram.get();
    setupGpgpuState();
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
