// Render targets and texture units of GpuContext.
#include <gtest/gtest.h>

#include <string>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "gl_api.h"
#include "gl_resolver.h"
#include "support/gl_context_fixture.h"
#include "texture_formats.h"

namespace {

// Both are globals because a GL entry point is a plain function pointer and carries no state of
// its own. SetUp sets them again for each test, so a count does not run over into the next one.
int attachments = 0;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC driverAttach = nullptr;

// Forwards the call after counting it, so the attachment really takes place and GL can be asked
// about it. The attachment point is not looked at, so a depth attachment through this entry point
// would count too.
void APIENTRY counting_attach(GLenum target, GLenum attachment, GLenum kind, GLuint texture,
                              GLint level) {
    ++attachments;
    driverAttach(target, attachment, kind, texture, level);
}

// The driver's entry points, with the colour attachment counted.
void* attach_counting_resolver(const char* name) {
    if (std::string(name) == "glFramebufferTexture2DEXT")
        return reinterpret_cast<void*>(&counting_attach);
    return gpu::platformProcAddress(name);
}

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Asks GL itself which object sits at the attachment point of the bound framebuffer, so a stale
// pointer in the context cannot make a check pass. The tests call setRenderTarget first to have a
// framebuffer bound.
GLint attached_name(GLenum attachment) {
    using Query = void(APIENTRY*)(GLenum, GLenum, GLenum, GLint*);
    auto query = reinterpret_cast<Query>(
        gpu::platformProcAddress("glGetFramebufferAttachmentParameterivEXT"));
    GLint name = 0;
    query(GL_FRAMEBUFFER_EXT, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    return name;
}

class RenderTargetsTest : public GlContextTest {
protected:
    void SetUp() override {
        GlContextTest::SetUp();
        // driverAttach is filled before the resolver goes in, because counting_attach calls
        // through it.
        driverAttach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DEXTPROC>(
            gpu::platformProcAddress("glFramebufferTexture2DEXT"));
        attachments = 0;
        gpu::setGlResolver(&attach_counting_resolver);
    }
    void TearDown() override {
        // Without this reset the counting function would still be looked up after the test has
        // ended.
        gpu::setGlResolver(nullptr);
        GlContextTest::TearDown();
    }
};

}  // namespace

TEST_F(RenderTargetsTest, CurrentTargetIsAttachedOnceUntilTheFramebufferIsUnbound) {
    TextureArray small(7, 5, 1, 18), large(64, 48, 0, 18);
    Texture* target = small.spare.get();
    context->setRenderTarget(target);
    context->setRenderTarget(target);
    EXPECT_EQ(attachments, 1);
    EXPECT_EQ(context->currentTarget, target);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(context->fbo));
    EXPECT_EQ(attached_name(GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(target->glName()));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 7);
    EXPECT_EQ(viewport[3], 5);

    context->setRenderTarget(large.spare.get());
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64) << "a new size sets the viewport";
    EXPECT_EQ(attachments, 2);

    context->unbindFramebuffer();
    EXPECT_EQ(context->currentTarget, nullptr);
    EXPECT_EQ(context->viewWidth, 0);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    // The viewport is changed behind the context's back. Unbinding put viewWidth back to 0, so the
    // next setRenderTarget must set 64 x 48 again; had the old size been kept, the viewport could
    // stay 1 x 1.
    glViewport(0, 0, 1, 1);
    context->setRenderTarget(large.spare.get());
    EXPECT_EQ(attachments, 3) << "attached again after unbinding";
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE15) << "unit 15 is the scratch unit";
}

TEST_F(RenderTargetsTest, TextureUnitsAreZeroToFifteen) {
    TextureArray array(4, 4, 1, 11);
    Texture* texture = array.textures[0].get();
    context->bindTexture(texture, 15);
    EXPECT_EQ(context->bound[15], texture);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE15);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture->glName()));
    // 16 is the first unit past the end and -1 the first below the start; both must give the same
    // message.
    for (int unit : {16, -1}) {
        SCOPED_TRACE(unit);
        try {
            context->bindTexture(texture, unit);
            ADD_FAILURE() << "no throw";
        } catch (const char* text) {
            EXPECT_NE(std::string(text).find("ind<16"), std::string::npos) << text;
        }
    }
}

TEST_F(RenderTargetsTest, DestroyedTextureLeavesTargetAndUnits) {
    // Held by pointer so that it can be destroyed while the context lives on. The spare is both
    // the render target and the texture on unit 3, so its end has to clear two records.
    auto array = std::make_unique<TextureArray>(8, 8, 1, 18);
    context->setRenderTarget(array->spare.get());
    context->bindTexture(array->spare.get(), 3);
    context->bindTexture(array->textures[0].get(), 0);
    array.reset();
    EXPECT_EQ(context->currentTarget, nullptr);
    EXPECT_EQ(context->bound[3], nullptr);
    EXPECT_EQ(context->bound[0], nullptr);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);

    // A new texture at the freed address is attached, not taken as current.
    TextureArray again(8, 8, 0, 18);
    context->setRenderTarget(again.spare.get());
    EXPECT_EQ(attached_name(GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(again.spare->glName()));
}

TEST_F(RenderTargetsTest, DepthTextureBecomesTheDepthAttachment) {
    TextureArray colour(8, 8, 0, 11);
    context->setRenderTarget(colour.spare.get());
    // Codes 1 to 18 give no depth format, so this one is spelled out.
    TextureFormat depth{GL_TEXTURE_2D, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_NEAREST};
    std::unique_ptr<Texture> texture = makeTexture(11, depth, 8, 8);
    // setRenderTarget prints a line for a depth texture; the capture spans just that call, so the
    // text can be compared whole.
    testing::internal::CaptureStdout();
    context->setRenderTarget(texture.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "intern type is GL_DEPTH_COMPONENT16\n");
    EXPECT_EQ(attached_name(GL_DEPTH_ATTACHMENT_EXT), static_cast<GLint>(texture->glName()));
    EXPECT_EQ(attached_name(GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(colour.spare->glName()));
}
