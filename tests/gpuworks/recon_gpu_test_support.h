#pragma once

// Shared by the tests of the reconstruction's GPU passes: a GPU context and a
// reconstruction state per test, float textures filled and read back.

#include <gtest/gtest.h>

#include <vector>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "fill_passes.h"
#include "recon_test_support.h"
#include "support/gl_context_fixture.h"

namespace recon_test {

// A GPU context on the test thread and the reconstruction state for W x H
// frames with the scene's parameter block.
class ReconGpuTest : public GlContextTest {
protected:
    void SetUp() override {
        GlContextTest::SetUp();
        state.reset(new ReconState(W, H));
    }
    void TearDown() override {
        state.reset();
        GlContextTest::TearDown();
    }

    int W = 64;
    int H = 48;
    std::unique_ptr<ReconState> state;
};

// A texture array of one W x H texture of `code` holding `pixels` (floats,
// the code's channels per pixel, row 0 at the bottom).
inline std::unique_ptr<TextureArray> textureOf(int W, int H, int code,
                                               const std::vector<float>& pixels) {
    std::unique_ptr<TextureArray> array(new TextureArray(W, H, 1, code));
    upload_frame(*array, GL_FLOAT, pixels.data());
    return array;
}

// The RGBA floats of texture 0 of a W x H "f_4x32" array.
inline std::vector<float> readRgba(TextureArray& array) {
    std::vector<float> pixels(static_cast<size_t>(array.width) * array.height * 4);
    array.readBack(pixels.data(), GL_FLOAT, 0);
    return pixels;
}

// Row-major 4 x 4 as the passes upload it (transposed by the setter).
inline Matrix<float> rowMajor(std::initializer_list<float> values) {
    Matrix<float> m(4, 4);
    int i = 0;
    for (float v : values) m.data[i++] = v;
    return m;
}

}  // namespace recon_test
