/*
 * Directs drawing into textures through the context's framebuffer object and keeps track of the
 * viewport, program, target and bound textures. A target setter clears the scratch unit, binds the
 * framebuffer and attaches level 0 of the texture. setRenderTarget remembers its Texture and skips
 * a repeat; the setters that take a handle reset that memory, so the next setRenderTarget attaches
 * again. forgetTexture removes a texture from these records.
 */
#include <iomanip>

#include "ConsoleLine.h"
#include "GpuContext.h"
#include "Texture.h"
#include "gl_api.h"
#include "gl_errors.h"
#include "gpuProgram.h"
#include "gpu_switch.h"
#include "handles.h"
#include "invariant.h"

using gpu::checkGLErrorLine;
using gpu::isGpuDisabled;

namespace {

// Unit 15 is the scratch unit of the target operations.
void clear_scratch_unit(GLenum kind) {
    // Unit 15 stays active afterwards, so a later glBindTexture acts on it until another unit is
    // chosen.
    gpu::glActiveTexture(GL_TEXTURE15);
    glEnable(kind);
    checkGLErrorLine(__LINE__);
    glBindTexture(kind, 0);
    checkGLErrorLine(__LINE__);
}

}  // namespace

// The recorded size is what the handle setters compare against, so a direct glViewport elsewhere
// would leave it stale.
void GpuContext::setViewport(int width, int height) {
    viewWidth = width;
    viewHeight = height;
    glViewport(0, 0, width, height);
}

void GpuContext::useProgram(gpuProgram* program) {
    // Recorded even when the switch is on, though no GL call follows then.
    currentProgram = program;
    if (isGpuDisabled() == 1) return;
    // Program 0 returns to the fixed-function pipeline.
    gpu::glUseProgramObjectARB(program != nullptr ? program->programObject : 0);
    checkGLErrorLine(__LINE__);
    if (program != nullptr) checkGLErrorLine(__LINE__);
}

void GpuContext::clearProgram() {
    if (isGpuDisabled() == 0) gpu::glUseProgramObjectARB(0);
    currentProgram = nullptr;
}

void GpuContext::setRenderTarget(Texture* texture) {
    // Reports an earlier error even when the call then has nothing to do.
    checkGLErrorLine(__LINE__);
    // A repeat of the current target leaves the viewport alone too.
    if (isGpuDisabled() == 1 || texture == currentTarget) return;
    setViewport(texture->width, texture->height);
    // This one depth format goes to the depth attachment; other formats go to colour attachment 0.
    if (texture->internalFormat == GL_DEPTH_COMPONENT16) {
        checkGLErrorLine(__LINE__);
        ConsoleLine() << "intern type is GL_DEPTH_COMPONENT16\n";
        gpu::glActiveTexture(GL_TEXTURE15);
        glEnable(texture->target);
        glBindTexture(texture->target, 0);
        gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glBindTexture(texture->target, 0);
        attachToFramebuffer(texture->target, GL_DEPTH_ATTACHMENT_EXT, texture->glName());
    } else {
        clear_scratch_unit(texture->target);
        gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        attachToFramebuffer(texture->target, GL_COLOR_ATTACHMENT0_EXT, texture->glName());
    }
    checkGLErrorLine(__LINE__);
    // Set last, so a check that throws above leaves the old target recorded and a retry is not
    // skipped.
    currentTarget = texture;
}

void GpuContext::attachToFramebuffer(GLenum kind, GLenum attachment, GLuint name) {
    gpu::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, kind, name, 0);
    checkGLErrorLine(__LINE__);
}

void GpuContext::unbindFramebuffer() {
    if (isGpuDisabled() == 0) {
        gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        checkGLErrorLine(__LINE__);
    }
    currentTarget = nullptr;
    // A size of 0 by 0 makes the next handle setter with a real size set the viewport again, even
    // to the same size as before.
    viewWidth = 0;
    viewHeight = 0;
}

void GpuContext::bindTexture(Texture* texture, int unit) {
    // A negative unit wraps to a huge value, -1 to 4294967295, so the single test below covers
    // both ends of the range.
    unsigned ind = static_cast<unsigned>(unit);
    // The failure text names the check as "ind<16".
    // clang-format off
    INVARIANT(ind<16);
    // clang-format on
    if (isGpuDisabled() == 1) return;
    gpu::glActiveTexture(GL_TEXTURE0 + ind);
    glEnable(texture->target);
    // Lets forgetTexture find the units that still refer to this texture.
    bound[ind] = texture;
    glBindTexture(texture->target, texture->glName());
}

void GpuContext::setRenderTarget2D(uint32_t handle, int width, int height) {
    ConsoleLine() << std::setw(15) << "set1"
                  << " \"set1\"\n";
    if (isGpuDisabled() == 1) return;
    // A handle has no Texture to remember. With the old pointer kept, setRenderTarget for that
    // texture would return early while this handle is attached.
    currentTarget = nullptr;
    if (viewWidth != width || viewHeight != height) setViewport(width, height);
    clear_scratch_unit(GL_TEXTURE_2D);
    gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    checkGLErrorLine(__LINE__);
    attachToFramebuffer(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0_EXT, *getPhH(handle));
    checkGLErrorLine(__LINE__);
}

void GpuContext::setRenderTargetRect(uint32_t handle, int width, int height) {
    ConsoleLine() << std::setw(15) << "set0"
                  << " \"set0\"\n";
    if (isGpuDisabled() == 1) return;
    currentTarget = nullptr;
    // Saves the glViewport call when the size is unchanged.
    if (viewWidth != width || viewHeight != height) setViewport(width, height);
    clear_scratch_unit(GL_TEXTURE_RECTANGLE_ARB);
    gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    checkGLErrorLine(__LINE__);
    attachToFramebuffer(GL_TEXTURE_RECTANGLE_ARB, GL_COLOR_ATTACHMENT0_EXT, *getPhH(handle));
}

void GpuContext::setRenderTarget3D(uint32_t handle, int width, int height, int layer) {
    if (isGpuDisabled() == 1) return;
    currentTarget = nullptr;
    clear_scratch_unit(GL_TEXTURE_3D);
    gpu::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    if (viewWidth != width || viewHeight != height) setViewport(width, height);
    // Attaches one slice of the volume, chosen by layer; the 0 before it is the mipmap level.
    gpu::glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_3D,
                                   *getPhH(handle), 0, layer);
    checkGLErrorLine(__LINE__);
}

// The records are compared by address alone, so call this before the texture is freed: a new
// Texture at the same address would otherwise pass for the current target and not be attached.
void GpuContext::forgetTexture(const Texture* texture) {
    if (texture == nullptr) return;
    if (currentTarget == texture) unbindFramebuffer();
    // Runs through all units, since one texture may be bound to several.
    for (Texture*& unit : bound) {
        if (unit == texture) unit = nullptr;
    }
}
