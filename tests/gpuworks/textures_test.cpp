// The format table, Texture and TextureArray, and the copy program's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "gl_api.h"
#include "gl_resolver.h"
#include "handles.h"
#include "support/gl_context_fixture.h"
#include "support/gpu_copy_pass.h"
#include "support/step_harness.h"
#include "texture_formats.h"

namespace {

constexpr uint32_t kRect = GL_TEXTURE_RECTANGLE_ARB;

// The tests compare this number before and after a step, so the pool's absolute size does not
// matter. The pool's mutex is held while the list is measured.
size_t free_handles() {
    HandlePool* pool = harness_pool();
    std::lock_guard<std::mutex> lock(pool->mutex);
    return pool->freeList.size();
}

// Binds the texture with plain GL on whichever unit is active and leaves it bound there. The
// context's own record of bound textures is not updated.
GLint parameter(const Texture& texture, GLenum name) {
    glBindTexture(texture.target, texture.glName());
    GLint value = 0;
    glGetTexParameteriv(texture.target, name, &value);
    return value;
}

}  // namespace

TEST(TextureFormatTable, GivesKindFormatsAndFilterOfEveryCode) {
    // The 3D size limit and the extension flag are plain arguments, so the NVIDIA rows need no
    // such driver and no GL context. Codes 2 and 6 take the NVIDIA format only with the flag and a
    // limit of at most 512: 512 with the flag gives GL_FLOAT_R32_NV and GL_NEAREST for code 2,
    // while 513, or 512 without the flag, gives the ARB format and GL_LINEAR. Code 1 takes its
    // NVIDIA format even at 2048 and stays linear.
    const struct {
        int code;
        int max3D;
        bool nv;
        TextureFormat expected;
    } cases[] = {
        // The llvmpipe driver: large 3D textures, no NVIDIA float formats.
        {1, 2048, false, {kRect, GL_LUMINANCE, GL_LUMINANCE16F_ARB, GL_LINEAR}},
        {2, 2048, false, {kRect, GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_LINEAR}},
        {3, 2048, false, {kRect, GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_NEAREST}},
        {4, 2048, false, {kRect, GL_RGBA, GL_RGBA16F_ARB, GL_LINEAR}},
        {5, 2048, false, {kRect, GL_RGBA, GL_RGBA16F_ARB, GL_NEAREST}},
        {6, 2048, false, {kRect, GL_RGBA, GL_RGBA32F_ARB, GL_LINEAR}},
        {7, 2048, false, {kRect, GL_RGBA, GL_RGBA32F_ARB, GL_NEAREST}},
        {8, 2048, false, {kRect, GL_LUMINANCE, GL_LUMINANCE16, GL_LINEAR}},
        {9, 2048, false, {kRect, GL_LUMINANCE, GL_LUMINANCE16, GL_NEAREST}},
        {10, 2048, false, {kRect, GL_LUMINANCE, GL_LUMINANCE8, GL_LINEAR}},
        {11, 2048, false, {GL_TEXTURE_2D, GL_RGBA, GL_RGBA8, GL_LINEAR}},
        {12, 2048, false, {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB, GL_LINEAR}},
        {13, 2048, false, {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, GL_LINEAR}},
        {14, 2048, false, {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16, GL_LINEAR}},
        {15, 2048, false, {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, GL_LINEAR}},
        {16, 2048, false, {GL_TEXTURE_2D, GL_LUMINANCE, GL_LUMINANCE16, GL_LINEAR}},
        {17, 2048, false, {GL_TEXTURE_2D, GL_LUMINANCE, GL_LUMINANCE8, GL_LINEAR}},
        {18, 2048, false, {kRect, GL_RGBA, GL_RGBA8, GL_LINEAR}},
        // NVIDIA float formats: small 3D textures and the extension.
        {1, 2048, true, {kRect, GL_RED, GL_FLOAT_R16_NV, GL_LINEAR}},
        {2, 512, true, {kRect, GL_RED, GL_FLOAT_R32_NV, GL_NEAREST}},
        {3, 512, true, {kRect, GL_RED, GL_FLOAT_R32_NV, GL_NEAREST}},
        {6, 512, true, {kRect, GL_RGBA, GL_FLOAT_RGBA32_NV, GL_NEAREST}},
        {7, 512, true, {kRect, GL_RGBA, GL_FLOAT_RGBA32_NV, GL_NEAREST}},
        {2, 513, true, {kRect, GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_LINEAR}},
        {2, 512, false, {kRect, GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_LINEAR}},
        {6, 512, false, {kRect, GL_RGBA, GL_RGBA32F_ARB, GL_LINEAR}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " max3D " + std::to_string(c.max3D) +
                     (c.nv ? " NV" : ""));
        TextureFormat format;
        ASSERT_TRUE(texture_format(c.code, c.max3D, c.nv, format));
        EXPECT_EQ(format.target, c.expected.target);
        EXPECT_EQ(format.format, c.expected.format);
        EXPECT_EQ(format.internalFormat, c.expected.internalFormat);
        EXPECT_EQ(format.filter, c.expected.filter);
    }
    // Four distinct marker values: a rejected code must leave the output as it was, so
    // internalFormat, the third field, still reads 3.
    TextureFormat untouched{1, 2, 3, 4};
    for (int code : {0, 19, -1}) {
        EXPECT_FALSE(texture_format(code, 2048, false, untouched));
        EXPECT_EQ(untouched.internalFormat, 3u);
    }
}

using TextureArrayTest = GlContextTest;

// A known code costs one handle for each slot and one for the spare, so count 2 takes 3 and count
// 0 still takes 1. The unknown codes 0 and 19 take none, yet the list keeps its length of 3 with
// null entries.
TEST_F(TextureArrayTest, TakesCountPlusOneHandlesAndReturnsThem) {
    const struct {
        int count;
        int code;
        size_t handles;
    } cases[] = {{2, 2, 3}, {1, 11, 2}, {0, 18, 1}, {3, 0, 0}, {3, 19, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " code " + std::to_string(c.code));
        size_t before = free_handles();
        {
            // The inner block ends the array's life before the last check, which expects its
            // handles back in the pool.
            TextureArray array(16, 8, c.count, c.code);
            EXPECT_EQ(before - free_handles(), c.handles);
            EXPECT_EQ(array.textures.size(), static_cast<size_t>(c.count));
            EXPECT_EQ(static_cast<bool>(array.spare), c.handles > 0);
            for (const std::unique_ptr<Texture>& texture : array.textures)
                EXPECT_EQ(static_cast<bool>(texture), c.handles > 0);
            EXPECT_EQ(array.copyProgram, context->copyProgram.get());
        }
        EXPECT_EQ(free_handles(), before);
    }
}

TEST_F(TextureArrayTest, RgbaTwoDTexturesAreClampedLinearRgba8) {
    TextureArray array(640, 480, 1, 11);
    for (Texture* texture : {array.textures[0].get(), array.spare.get()}) {
        EXPECT_NE(dynamic_cast<Texture_u4x8*>(texture), nullptr);
        EXPECT_EQ(texture->width, 640);
        EXPECT_EQ(parameter(*texture, GL_TEXTURE_WRAP_S), GL_CLAMP);
        EXPECT_EQ(parameter(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        GLint internal = 0;
        // Reads the texture bound to GL_TEXTURE_2D, which is this one because the parameter calls
        // above left it bound.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(internal, GL_RGBA8);
    }
}

TEST_F(TextureArrayTest, EveryCodeIsARenderTarget) {
    using Status = GLenum(APIENTRY*)(GLenum);
    auto status = reinterpret_cast<Status>(gpu::platformProcAddress("glCheckFramebufferStatusEXT"));
    for (int code = 1; code <= 18; ++code) {
        SCOPED_TRACE(code);
        TextureArray array(8, 8, 0, code);
        // The status call reports on the bound framebuffer, so the target has to be set first.
        // With count 0 the spare is the array's one texture.
        context->setRenderTarget(array.spare.get());
        EXPECT_EQ(status(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    }
}

TEST_F(TextureArrayTest, TextureBeyondTheLargestSizeThrowsAndIsReleased) {
    size_t before = free_handles();
    testing::internal::CaptureStdout();
    // The type must be char* exactly as written, since a handler for char* does not catch a const
    // char*. When a constructor throws, the object's own destructor does not run, so the handle
    // check below shows that what was already taken is given back by other means.
    EXPECT_THROW(TextureArray(20000, 4, 2, 18), char*);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GL_INVALID_VALUE"), std::string::npos) << out;
    EXPECT_EQ(free_handles(), before);
}

TEST_F(TextureArrayTest, SwapExchangesSpareAndSlotAndReadBackReadsTheSlot) {
    const int width = 5, height = 3;
    TextureArray array(width, height, 2, 2);
    std::vector<float> first(width * height), second(width * height);
    for (size_t i = 0; i < first.size(); ++i) {
        // The first image runs from -1 to 2.5 in quarters and the second from 100 to 114. A float
        // holds all of these exactly, so the images can be compared with ==, and the ranges do not
        // overlap, so a mixed-up slot shows at once.
        first[i] = 0.25f * static_cast<float>(i) - 1.0f;
        second[i] = 100.0f + static_cast<float>(i);
    }
    upload_texture(*array.textures[0], GL_FLOAT, first.data());
    std::vector<float> back(first.size());
    // With no slot given, slot 0 is read.
    array.readBack(back.data(), GL_FLOAT);
    EXPECT_EQ(back, first) << "no pass: the uploaded data";

    // The raw pointers are taken before the swap, because afterwards the owners have changed
    // places while the textures stay where they are.
    Texture* spare = array.spare.get();
    Texture* slot1 = array.textures[1].get();
    array.swap(1);
    EXPECT_EQ(array.textures[1].get(), spare);
    EXPECT_EQ(array.spare.get(), slot1);
    EXPECT_EQ(context->currentTarget, slot1) << "the old slot is the next render target";
    EXPECT_EQ(context->bound[0], spare) << "the new slot is bound on unit 0";

    // Slot 1 now holds the former spare, so the upload and the read through index 1 both reach
    // that texture.
    upload_texture(*array.textures[1], GL_FLOAT, second.data());
    array.readBack(back.data(), GL_FLOAT, 1);
    EXPECT_EQ(back, second);
    array.readBack(back.data(), GL_FLOAT, 0);
    EXPECT_EQ(back, first) << "slot 0 kept its image";
}

TEST_F(TextureArrayTest, ReadBackOfOddRgbaRowsIsTightlyPacked) {
    const int width = 7, height = 3;
    // Code 10 stores one byte per pixel, so a row is 7 bytes. Under GL's default pack alignment of
    // 4 the rows would start at 0, 8 and 16 instead of 0, 7 and 14, and the last would run over
    // the guard byte at index 21. The values go up to 20 * 11 + 3 = 223, so none equals the 0xEE
    // filler.
    TextureArray array(width, height, 1, 10);
    std::vector<uint8_t> luma(width * height), back(width * height + 4, 0xEE);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 11 + 3);
    upload_texture(*array.textures[0], GL_UNSIGNED_BYTE, luma.data());
    array.readBack(back.data(), GL_UNSIGNED_BYTE);
    EXPECT_TRUE(std::equal(luma.begin(), luma.end(), back.begin()));
    EXPECT_EQ(back[luma.size()], 0xEE) << "nothing written past the image";
}

TEST_F(TextureArrayTest, SwapAndReadBackNeedTheThreadsContext) {
    TextureArray array(4, 4, 1, 18);
    std::string swapText, readText;
    // Each throw is caught inside the thread, since an exception leaving a thread's function ends
    // the process. The texts are read only after join, so the two threads do not touch them at
    // once. If a call does not throw, its text stays empty and the search for getGPU() fails.
    std::thread other([&] {
        try {
            array.swap(0);
        } catch (const char* text) {
            swapText = text;
        }
        std::vector<uint8_t> back(4 * 4 * 4);
        try {
            array.readBack(back.data(), GL_UNSIGNED_BYTE);
        } catch (const char* text) {
            readText = text;
        }
    });
    other.join();
    EXPECT_NE(swapText.find("getGPU()"), std::string::npos) << swapText;
    EXPECT_NE(readText.find("getGPU()"), std::string::npos) << readText;
}
