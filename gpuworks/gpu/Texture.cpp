/*
 * Creates, configures and destroys the GL textures behind the numbered texture classes.
 * makeTexture picks the class by code, copies the driver's format and the size into the object,
 * and then calls setup(), which allocates storage from those fields. The GL name is kept in a
 * handle slot rather than in the object, and calls here need a current context.
 */
#include "Texture.h"

#include "GpuContext.h"
#include "gl_api.h"
#include "gl_errors.h"
#include "handles.h"
#include "texture_formats.h"

using gpu::checkGLErrorLine;

namespace {

template <class Class>
std::unique_ptr<Texture> make() {
    return std::make_unique<Class>();
}

// Codes start at 1 and follow the table's order: 1 gives Texture1x16 and 18 gives Texture_u4x8r,
// while 0 and 19 give null. Inserting an entry anywhere but at the end renumbers those after it.
std::unique_ptr<Texture> texture_of_code(int code) {
    using Factory = std::unique_ptr<Texture> (*)();
    static const Factory factories[] = {
        make<Texture1x16>,    make<Texture1x32>,   make<Texture1x32n>, make<Texture4x16>,
        make<Texture4x16n>,   make<Texture4x32>,   make<Texture4x32n>, make<Texture_u1x16>,
        make<Texture_u1x16n>, make<Texture_u1x8>,  make<Texture_u4x8>, make<Texture2x16>,
        make<Texture_u2x8>,   make<Texture_u2x16>, make<Texture2x32>,  make<Texture_s1x16>,
        make<Texture_s1x8>,   make<Texture_u4x8r>};
    constexpr int kCodes = sizeof factories / sizeof factories[0];
    if (code < 1 || code > kCodes) return nullptr;
    return factories[code - 1]();
}

}  // namespace

Texture::Texture() : handle(allocHandle()) {
    GLuint name = 0;
    glGenTextures(1, &name);
    setPhH(handle, name);
}

Texture::~Texture() {
    try {
        // Done before the name is deleted, so the context can drop its references while the
        // texture still exists. Without a context this step is skipped.
        if (GpuContext* context = getGPU()) context->forgetTexture(this);
    } catch (...) {
        // A GL error found while unbinding is not this texture's to report.
    }
    try {
        // The name is read through the handle, so the handle must be freed last.
        GLuint name = glName();
        if (name != 0) glDeleteTextures(1, &name);
        freeHandle(handle);
    } catch (...) {
        // The pool refuses only a handle it never gave out.
    }
}

uint32_t Texture::glName() const { return *getPhH(handle); }

void Texture::setup() {
    glEnable(target);
    glBindTexture(target, glName());
    checkGLErrorLine(__LINE__);
    GLint wrap = target == GL_TEXTURE_2D ? GL_CLAMP : GL_CLAMP_TO_EDGE;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    // The null pointer allocates level 0 without uploading, so the texels are undefined until
    // something is drawn or cleared into them. GL_SHORT describes no data here.
    glTexImage2D(target, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_SHORT,
                 nullptr);
    checkGLErrorLine(__LINE__);
}

// Fills the layer with the current GL clear colour and leaves framebuffer 0 bound, so a caller
// that goes on drawing must set its render target again.
void Texture::clearLayer(int layer) {
    GpuContext& context = requireGPU();
    context.setRenderTarget3D(handle, width, height, layer);
    glClear(GL_COLOR_BUFFER_BIT);
    gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

std::unique_ptr<Texture> makeTexture(int code, const TextureFormat& format, int width, int height) {
    std::unique_ptr<Texture> texture = texture_of_code(code);
    if (!texture) return nullptr;
    texture->target = format.target;
    texture->format = format.format;
    texture->internalFormat = format.internalFormat;
    texture->filter = format.filter;
    texture->width = width;
    texture->height = height;
    texture->setup();
    return texture;
}
