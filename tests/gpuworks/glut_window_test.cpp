// The freeglut backend (no WINX): without a display it throws instead of
// ending the process; on a display (Xvfb) it makes a working "viewer" context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "support/gl_context_fixture.h"
#include "support/gpu_copy_pass.h"

namespace {

// WINX is unset after the common preparation, so no value left by it or by the caller can choose
// the other backend for the next createGPU().
void use_glut_backend() {
    prepare_gpu_test_process();
    unsetenv("WINX");
}

}  // namespace

// Runs first: glutInit has not run yet.
TEST(GlutWindow, WithoutDisplayThrowsNamingGlutInit) {
    use_glut_backend();
    const char* display = std::getenv("DISPLAY");
    // The text is copied because the pointer from getenv may not be used once the environment has
    // changed.
    std::string saved = display == nullptr ? "" : display;
    unsetenv("DISPLAY");
    try {
        createGPU();
        ADD_FAILURE() << "no throw";
    } catch (const char* text) {
        // The failure is a C string, so a handler for std::exception would miss it.
        EXPECT_NE(std::string(text).find("glutInit"), std::string::npos) << text;
    }
    EXPECT_EQ(getGPU(), nullptr);
    // DISPLAY comes back only if it was set: the next test takes its mere presence as the sign to
    // run.
    if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(GlutWindow, OnADisplayMakesAViewerContextThatCopiesExactly) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    use_glut_backend();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // glutInit runs once, windows come and go
        testing::internal::CaptureStdout();
        GpuContext* context = createGPU();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" opengl_version\n"), std::string::npos) << out;
        EXPECT_NE(context->fbo, 0u);
        {
            // The inner block ends before destroyGPU, so the textures are released while their
            // context still exists.
            TextureArray array(7, 5, 1, 18);
            std::vector<uint8_t> pattern(7 * 5 * 4), back(pattern.size());
            // 29 is odd, so the 140 byte values all differ modulo 256 and a shifted or swapped
            // texel shows.
            for (size_t i = 0; i < pattern.size(); ++i)
                pattern[i] = static_cast<uint8_t>(i * 29 + 3);
            upload_texture(*array.textures[0], GL_UNSIGNED_BYTE, pattern.data());
            copy_pass(*context, array, 1.0f);
            copy_pass(*context, array, 1.0f);
            read_texture(array, GL_UNSIGNED_BYTE, back.data());
            EXPECT_TRUE(back == pattern);
        }
        testing::internal::CaptureStdout();
        destroyGPU(context);
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("\"~GpuContext\""), std::string::npos);
    }
}
