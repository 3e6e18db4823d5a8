// GpuContext on EGL: the report, the render state, the copy program and the
// framebuffer object; one context per thread, found through the handle pool.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GpuContext.h"
#include "copy_program_texts.h"
#include "gl_resolver.h"
#include "gl_thread.h"
#include "gpuProgram.h"
#include "handles.h"
#include "support/gl_context_fixture.h"

namespace {

// Key 0 holds the context created last by whichever thread, while getGPU() looks up the calling
// thread's own.
GpuContext* newest() { return static_cast<GpuContext*>(getGPUA(0)); }

// The search moves on by one character after a hit, so overlapping matches count too.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

using GpuContextTest = GlContextTest;

// Also run with MESA_EXTENSION_OVERRIDE=-GL_ATI_texture_float (CMakeLists).
TEST(GpuContextReport, PrintsVersionLineAndWithoutFloatTexturesTheExtensions) {
    prepare_gpu_test_process();
    const char* overrides = std::getenv("MESA_EXTENSION_OVERRIDE");
    // Float textures are expected unless the override switches the extension off; the test follows
    // the environment it is started in and so serves both runs.
    bool floatTextures = overrides == nullptr ||
                         std::string(overrides).find("-GL_ATI_texture_float") == std::string::npos;
    testing::internal::CaptureStdout();
    GpuContext* context = createGPU();
    std::string out = testing::internal::GetCapturedStdout();
    // glGetString needs a current context, so both texts are copied between createGPU and
    // destroyGPU.
    std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::string expected = version + " opengl_version\n";
    if (!floatTextures) {
        expected += extensions + " extensions\n" +
                    "error init float textuires OGL \"error init float textuires OGL\"\n";
    }
    // The whole output is compared, so any further line printed during creation fails the test.
    EXPECT_EQ(out, expected);
    EXPECT_NE(context->fbo, 0u) << "a working context either way";
    testing::internal::CaptureStdout();
    destroyGPU(context);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("    ~GpuContext \"~GpuContext\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Killed window... Take care now. Bye, bye then.\n"), std::string::npos)
        << out;
    EXPECT_EQ(getGPU(), nullptr);
}

TEST_F(GpuContextTest, MakesCopyProgramFramebufferAndFlatRenderState) {
    EXPECT_EQ(getGPU(), context);
    EXPECT_EQ(newest(), context);
    // An assertion, because the next lines read through the pointer.
    ASSERT_TRUE(context->copyProgram);
    EXPECT_EQ(context->copyProgram->built, 1);
    EXPECT_NE(context->copyProgram->programObject, 0u);
    EXPECT_NE(context->fbo, 0u);
    EXPECT_EQ(context->currentTarget, nullptr);
    EXPECT_EQ(context->currentProgram, nullptr);

    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
    GLint value = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    // With alignment 1 the rows of an upload follow each other without padding, whatever their
    // width in bytes.
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_FLAT);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // The matrix is stored by columns, so [0] scales x and [12] shifts it: 0 becomes 2 * 0 - 1 =
    // -1, and 1 becomes 1.
    EXPECT_FLOAT_EQ(projection[0], 2.0f);  // x from 0..1 to -1..1
    EXPECT_FLOAT_EQ(projection[12], -1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuContextTest, EachThreadFindsItsOwnContextAndKeyZeroTheNewest) {
    GlThread stage;
    GpuContext* other = nullptr;
    // Capturing locals by reference is sound here because run() returns only after the task has
    // finished.
    stage.run([&] {
        EXPECT_EQ(getGPU(), nullptr);
        // The capture of stdout belongs to the whole process and cannot be nested. As run()
        // blocks, captures made on the two threads never overlap.
        testing::internal::CaptureStdout();
        other = createGPU();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(getGPU(), other);
    });
    EXPECT_NE(other, context);
    EXPECT_EQ(getGPU(), context) << "this thread keeps its own context";
    // Key 0 has moved to the context of the other thread, although this thread's own entry is
    // unchanged.
    EXPECT_EQ(newest(), other);

    // The newest is destroyed by its thread: key 0 empties, this thread's stays.
    stage.run([&] {
        testing::internal::CaptureStdout();
        // Without an argument the calling thread's context is destroyed, so this must run on
        // `stage`.
        destroyGPU();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(getGPU(), nullptr);
    });
    EXPECT_EQ(newest(), nullptr);
    EXPECT_EQ(getGPU(), context);

    // An older one leaves key 0 to the newer context of another thread.
    stage.run([&] {
        testing::internal::CaptureStdout();
        // Made before `mine`, so `other` is the older of the two and no longer stands under key 0
        // when it is destroyed.
        other = createGPU();
        testing::internal::GetCapturedStdout();
    });
    testing::internal::CaptureStdout();
    // This takes over the thread's entry from the fixture's context, which stays alive; the last
    // line of the test puts the entry back.
    GpuContext* mine = createGPU();
    testing::internal::GetCapturedStdout();
    stage.run([&] {
        testing::internal::CaptureStdout();
        destroyGPU(other);
        testing::internal::GetCapturedStdout();
    });
    // Destroying `other` may clear key 0 only if `other` is what stands there, and by now `mine`
    // does.
    EXPECT_EQ(newest(), mine);
    EXPECT_EQ(getGPU(), mine);
    testing::internal::CaptureStdout();
    destroyGPU(mine);
    testing::internal::GetCapturedStdout();
    // The fixture's context is unreachable now; make it the thread's again.
    setGPUA(context, context->ownerKey);
}

TEST(GpuContextThreads, SecondContextOfAThreadReplacesTheFirstAndOnlyItIsDestroyed) {
    prepare_gpu_test_process();
    // A new thread starts without a context, so the test does not depend on what earlier tests
    // left on the main thread.
    GlThread stage;
    stage.run([] {
        testing::internal::CaptureStdout();
        GpuContext* first = createGPU();
        GpuContext* second = createGPU();
        EXPECT_EQ(getGPU(), second);
        destroyGPU();
        std::string out = testing::internal::GetCapturedStdout();
        // Exactly one destructor line: destroyGPU() reaches the context registered for the thread,
        // not every context the thread has made.
        EXPECT_EQ(count_of(out, "\"~GpuContext\""), 1u);
        EXPECT_EQ(getGPU(), nullptr);
        EXPECT_EQ(newest(), nullptr);
        // The first one is unreachable but alive; it goes when asked by name.
        testing::internal::CaptureStdout();
        // Done inside the same task, so the context is destroyed by the thread that made it and
        // before that thread ends.
        destroyGPU(first);
        testing::internal::GetCapturedStdout();
    });
}

TEST(GpuContextThreads, WithoutContextNothingIsDestroyedAndGpuCallsThrow) {
    prepare_gpu_test_process();
    GlThread stage;
    stage.run([] {
        testing::internal::CaptureStdout();
        destroyGPU();
        // An absent context is no error for destroyGPU(): it returns without printing anything.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(getGPU(), nullptr);
        try {
            // requireGPU() is the throwing counterpart of getGPU(), which gives null here.
            requireGPU();
            ADD_FAILURE() << "no throw";
        } catch (const char* text) {
            EXPECT_NE(std::string(text).find("getGPU()"), std::string::npos) << text;
        }
    });
}

namespace {

// Answers null for a single entry point and passes every other name to the platform, so creation
// gets as far as the copy program before it fails.
void* without_shader_objects(const char* name) {
    if (std::string(name) == "glCreateShaderObjectARB") return nullptr;
    return gpu::platformProcAddress(name);
}

}  // namespace

TEST(GpuContextFailure, FailingCopyProgramReleasesTheHalfMadeContext) {
    prepare_gpu_test_process();
    GlThread stage;
    stage.run([] {
        gpu::setGlResolver(&without_shader_objects);
        testing::internal::CaptureStdout();
        // The type must be char* exactly: a char* handler does not take a const char*. The tests
        // that catch const char* accept both.
        EXPECT_THROW(createGPU(), char*);
        std::string out = testing::internal::GetCapturedStdout();
        // Restored before the checks, so later tests look up their entry points normally even if
        // an expectation below fails.
        gpu::setGlResolver(nullptr);
        EXPECT_NE(out.find("glCreateShaderObjectARBnotFound\n"), std::string::npos) << out;
        // The farewell line shows that the window was closed although createGPU never returned a
        // context to destroy.
        EXPECT_NE(out.find("Killed window... Take care now. Bye, bye then.\n"), std::string::npos)
            << out;
        // EGL itself is asked as well, because an emptied handle entry would not prove that the
        // context was released from the thread.
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
        EXPECT_EQ(getGPU(), nullptr);
    });
}

TEST(CopyProgramTexts, AreEmbeddedByteForByte) {
    // The adjacent literals join into one text. Its single newline ends the #extension directive,
    // which GLSL needs before the code can start.
    EXPECT_STREQ(
        kCopyFragmentText,
        "  #extension GL_ARB_texture_rectangle : enable \n \t\t\t\tuniform sampler2DRect Image; "
        "\t\t\t\t"
        "uniform float Scale; \t\t\t\tvoid main(void) \t\t\t\t{ \t\t\t\t\tvec4  acc = "
        "texture2DRect(Image,gl_FragCoord.xy); \t\t\t\t\tgl_FragColor = (acc)*Scale; \t\t\t\t}");
    std::string vertex = kCopyVertexText;
    EXPECT_EQ(vertex.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(vertex.find("gl_Position = gl_Vertex;"), std::string::npos);
}
