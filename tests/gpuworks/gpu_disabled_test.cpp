// The GPU layer with the no-GPU switch set (as on hardware whose largest
// texture side is below 4096): guarded wrappers and the layer's operations
// idle, the nine others call the driver, textures are still made.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "gl_entry_table.h"
#include "gl_resolver.h"
#include "gl_test_hooks.h"
#include "gpuProgram.h"
#include "gpu_switch.h"
#include "support/gl_context_fixture.h"

namespace {

// Global because the resolver is a plain function pointer and can carry no state of its own.
std::map<std::string, int> lookups;

// Counts the request and still returns the real entry point, so unguarded wrappers reach the
// driver as usual.
void* counting_resolver(const char* name) {
    ++lookups[name];
    return gpu::platformProcAddress(name);
}

class GpuDisabledTest : public ::testing::Test {
protected:
    // Switch and resolver are set before the context is made, since creation already depends on
    // both. One context serves the whole suite.
    static void SetUpTestSuite() {
        prepare_gpu_test_process();
        gpu::forceGpuSwitch(1);
        gpu::setGlResolver(&counting_resolver);
        testing::internal::CaptureStdout();
        context = createGPU();
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        testing::internal::CaptureStdout();
        destroyGPU(context);
        testing::internal::GetCapturedStdout();
        gpu::setGlResolver(nullptr);
    }
    // Drops what creation and earlier tests looked up, so each test sees its own requests.
    void SetUp() override { lookups.clear(); }

    static GpuContext* context;
};

GpuContext* GpuDisabledTest::context = nullptr;

}  // namespace

TEST_F(GpuDisabledTest, ContextHasNeitherFramebufferNorCopyProgram) {
    EXPECT_EQ(gpu::isGpuDisabled(), 1);
    EXPECT_EQ(context->fbo, 0u);
    ASSERT_TRUE(context->copyProgram);
    EXPECT_EQ(context->copyProgram->built, 0);
    EXPECT_EQ(context->copyProgram->programObject, 0u);
    // Once the switch has been used as 1 it cannot go back to 0 in this process, so tests with a
    // working GPU layer need another one.
    EXPECT_THROW(gpu::forceGpuSwitch(0), const char*);
}

TEST_F(GpuDisabledTest, GuardedWrappersIdleAndTheNineOthersCallTheDriver) {
    for (const GlEntryCall& call : gl_entry_calls()) {
        SCOPED_TRACE(call.name);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(call.callReturnsZero());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // map::count gives 0 or 1, so this tells whether the name was looked up, not how often.
        EXPECT_EQ(lookups.count(call.name), call.guarded ? 0u : 1u);
    }
    // OpenGL may hold several error flags and returns one per call, so they are read until none is
    // left for a later check to find.
    while (glGetError() != GL_NO_ERROR) {
        // The zero arguments of the driver calls leave errors behind.
    }
}

TEST_F(GpuDisabledTest, ProgramsAndTargetsIdleWhileTexturesAreMade) {
    gpuProgram program;
    // The invalid fragment text proves that nothing is compiled; with the layer active it would
    // throw.
    program.build("void main() { gl_Position = gl_Vertex; }", "not even GLSL");
    EXPECT_EQ(program.built, 0) << "build changes nothing";
    EXPECT_EQ(program.vertexShader, 0u);

    TextureArray array(8, 6, 1, 18);
    ASSERT_TRUE(array.spare);
    ASSERT_TRUE(array.textures[0]);
    EXPECT_EQ(array.copyProgram, context->copyProgram.get());
    EXPECT_NE(array.textures[0]->glName(), 0u);
    // Called directly and not through the gpu wrappers, so it adds nothing to `lookups`.
    EXPECT_TRUE(glIsTexture(array.spare->glName()));

    context->useProgram(&program);
    EXPECT_EQ(context->currentProgram, &program) << "the program is recorded";
    context->setRenderTarget(array.spare.get());
    EXPECT_EQ(context->currentTarget, nullptr);
    // setRenderTarget has left the field null, so it is filled by hand to give unbindFramebuffer
    // something to clear.
    context->currentTarget = array.spare.get();
    context->unbindFramebuffer();
    EXPECT_EQ(context->currentTarget, nullptr);
    context->bindTexture(array.textures[0].get(), 3);
    EXPECT_EQ(context->bound[3], nullptr);
    // The context outlives the local `program`, so it must not keep the pointer.
    context->useProgram(nullptr);
    EXPECT_TRUE(lookups.empty()) << "no entry point was asked for";
}
