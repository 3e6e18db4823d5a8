/*
 * Builds textures and texture arrays on the CPU and looks at them through the handle pool: which
 * handles they take, which pixel array stands behind each handle, and what is given back. The
 * fixture is FreshPool under another name, and the expected handle numbers rely on counting from 1
 * in each test. Later tests disturb the pool on purpose, by exchanging arrays, freeing a handle
 * early or using the pool up, and check what destruction and failed construction leave behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CTexture.h"
#include "CTextureArray.h"
#include "cArray.h"
#include "data_format.h"
#include "framework/handles_fresh_pool.h"
#include "handles.h"

using CpuTexture = FreshPool;

TEST_F(CpuTexture, ArrayOfFourHalvesMakesCountPlusSpareTexturesOfThatLayout) {
    CTextureArray textures(640, 480, 2, fmt::f_4x16);
    ASSERT_EQ(textures.items.size(), 2u);
    ASSERT_NE(textures.spare, nullptr);
    // Order of creation, the spare last, so the handles are expected to run 1, 2, 3.
    std::vector<CTexture*> all = {textures.items[0], textures.items[1], textures.spare};
    for (uint32_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(dynamic_cast<CTexture4x16*>(all[i]), nullptr);
        EXPECT_EQ(all[i]->handle, i + 1);
        EXPECT_EQ(all[i]->width, 640);
        EXPECT_EQ(all[i]->height, 480);
        const cArray* pixels = getPhA(all[i]->handle);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->type, Half);
        // The array is one element per channel wide: 640 pixels of 4 channels make 2560.
        EXPECT_EQ(pixels->dx, 2560);
        EXPECT_EQ(pixels->dy, 480);
        EXPECT_EQ(pixels->dz, 1);
    }
}

TEST_F(CpuTexture, EachModeFixesElementTypeAndChannels) {
    struct Case {
        const char* name;
        eMode mode;
        eType element;
        int channels;
    };
    // The name does not settle the channel count: u_1x8 is made with three channels, so its width
    // for 5 pixels is 15.
    const Case cases[] = {
        {"f_1x16", fmt::f_1x16, Half, 1},     {"f_1x32", fmt::f_1x32, Float, 1},
        {"f_1x32n", fmt::f_1x32n, Float, 1},  {"f_4x16", fmt::f_4x16, Half, 4},
        {"f_4x16n", fmt::f_4x16n, Half, 4},   {"f_4x32", fmt::f_4x32, Float, 4},
        {"f_4x32n", fmt::f_4x32n, Float, 4},  {"u_1x16", fmt::u_1x16, Ushort, 1},
        {"u_1x16n", fmt::u_1x16n, Ushort, 1}, {"u_1x8", fmt::u_1x8, Uchar, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // make hands over ownership; the unique_ptr frees the texture, and with it the handle,
        // before the next case.
        std::unique_ptr<CTexture> texture(CTexture::make(c.mode, 5, 3));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->mode, c.mode);
        const cArray* pixels = getPhA(texture->handle);
        EXPECT_EQ(pixels->type, c.element);
        EXPECT_EQ(pixels->dx, 5 * c.channels);
        EXPECT_EQ(pixels->dy, 3);
        EXPECT_EQ(pixels->sizeOf(), 5 * c.channels * 3 * element_size(c.element));
        for (int i = 0; i < pixels->sizeOf(); ++i) ASSERT_EQ(pixels->data[i], 0);
    }
}

TEST_F(CpuTexture, ModesWithoutCpuLayoutMakeNothingAndUseNoHandle) {
    // For a mode without a layout make gives null instead of throwing, so the array keeps its
    // length with empty places.
    for (eMode mode : {fmt::none, fmt::u_4x8, fmt::f_2x16, fmt::u_2x16, fmt::f_2x32, 18}) {
        SCOPED_TRACE(mode);
        CTextureArray textures(8, 8, 3, mode);
        EXPECT_EQ(textures.items, std::vector<CTexture*>(3, nullptr));
        EXPECT_EQ(textures.spare, nullptr);
        EXPECT_TRUE(handlesInUse().empty());
    }
}

// Compares make with pixel_layout for each code from 0 to 20, with or without a layout, so the two
// cannot drift apart when a mode is added in that range.
TEST_F(CpuTexture, TextureOfEveryCodeHasTheCodesPixelLayout) {
    for (eMode mode = 0; mode <= 20; ++mode) {
        SCOPED_TRACE(mode);
        PixelLayout layout;
        const bool hasLayout = pixel_layout(mode, layout);
        std::unique_ptr<CTexture> texture(CTexture::make(mode, 5, 3));
        ASSERT_EQ(texture != nullptr, hasLayout);
        if (!hasLayout) {
            EXPECT_EQ(layout.element, Empty) << "layout is left alone";
            EXPECT_EQ(layout.channels, 0);
            continue;
        }
        const cArray* pixels = getPhA(texture->handle);
        EXPECT_EQ(pixels->type, layout.element);
        EXPECT_EQ(pixels->dx, 5 * layout.channels);
    }
}

TEST_F(CpuTexture, DestroyingAnArrayFreesEveryHandleLastMadeFirstOut) {
    { CTextureArray keep(4, 4, 0, fmt::u_1x8); }
    EXPECT_TRUE(handlesInUse().empty());
    {
        CTextureArray textures(4, 4, 3, fmt::u_1x16);
        // Three textures and the spare.
        EXPECT_EQ(handlesInUse(), (std::set<uint32_t>{1, 2, 3, 4}));
    }
    EXPECT_TRUE(handlesInUse().empty());
    // Fixes the order in which handles come back: the next two handed out are 4 and then 3.
    EXPECT_EQ(allocHandle(), 4u);
    EXPECT_EQ(allocHandle(), 3u);
}

// A texture owns whatever array its handle names at destruction, not the one it made. After the
// exchange that is the foreign array, while its own lives on under the other handle.
TEST_F(CpuTexture, DestructorFreesTheArrayItsHandleNamesAfterAnExchange) {
    cArray* foreign = new cArray(Float, 2, 2, 1);
    uint32_t other = allocHandle();
    setPhA(other, foreign);
    CTexture* texture = CTexture::make(fmt::u_1x16, 2, 2);
    cArray* own = getPhA(texture->handle);
    ex(texture->handle, other);
    delete texture;
    EXPECT_EQ(getPhA(other), own);
    EXPECT_EQ(handlesInUse(), std::set<uint32_t>{other});
    // Now the test's to release: the array first, then the entry is cleared and the handle
    // returned.
    delete getPhA(other);
    setPhA(other, nullptr);
    freeHandle(other);
}

// An exception leaving a destructor would end the program, so the error is expected as printed
// text.
TEST_F(CpuTexture, DestructorReportsAHandleFreedBySomeoneElseInsteadOfThrowing) {
    CTexture* texture = CTexture::make(fmt::u_1x8, 2, 2);
    cArray* pixels = getPhA(texture->handle);
    freeHandle(texture->handle);
    testing::internal::CaptureStdout();
    delete texture;
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Handle::zero handle!!!"), std::string::npos);
    // Fetched before the handle was freed, since the handle no longer leads to the array and the
    // destructor cannot release it.
    delete pixels;
}

TEST_F(CpuTexture, FailedConstructionGivesBackWhatItTook) {
    std::vector<uint32_t> taken;
    // Leaves fewer than the 11 handles that ten textures and a spare need, so the first case fails
    // after some have been made.
    for (int i = 0; i < 2040; ++i) taken.push_back(allocHandle());
    const std::set<uint32_t> before = handlesInUse();
    struct Case {
        const char* name;
        int width, height, count;
        const char* text;
    };
    const Case cases[] = {
        {"pool exhausted midway", 4, 4, 10, "Handle::no free handle!!!"},
        {"negative count", 4, 4, -1, "CTextureArray: negative count"},
        {"negative width", -4, 4, 2, "CTexture: bad size"},
        {"frame too large", 65536, 65536, 2, "cArray: bad dimensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        try {
            CTextureArray textures(c.width, c.height, c.count, fmt::u_1x16);
        } catch (const char* thrown) {
            // text stays empty when nothing is thrown, which fails the comparison below.
            text = thrown;
        }
        EXPECT_EQ(text, c.text);
        // Textures completed before the failure must have returned their handles too.
        EXPECT_EQ(handlesInUse(), before);
    }
    for (uint32_t h : taken) freeHandle(h);
}
