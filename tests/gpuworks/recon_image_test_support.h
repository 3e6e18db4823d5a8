#pragma once

// Pictures for the image store's tests: JPEG files of grey or colour
// patterns written into the test's scratch directory, and the parameter
// block with the projection keys set per case.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jpeg_file.h"
#include "psv.h"
#include "scene_tracks.h"

namespace recon_test {

// How often `part` occurs in `text` (lines counted by their tag).
inline int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A picture given by its pixel function (column, row from the top) -> RGB.
using PixelFunction = std::function<void(int c, int row, uint8_t rgb[3])>;

inline std::string writePicture(const std::string& name, int width, int height,
                                const PixelFunction& pixel, int quality = 100) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int c = 0; c < width; ++c)
            pixel(c, row, &rgb[(static_cast<size_t>(row) * width + c) * 3]);
    const std::string path = testing::TempDir() + name;
    EXPECT_EQ(write_JPEG_file(path.c_str(), quality, width, height, true, rgb.data()), 1) << path;
    return path;
}

// Blocks of 8 x 8 pixels, dark and light in a checkerboard: sharp edges that
// survive JPEG compression.
inline PixelFunction checkerboard(int cell = 8) {
    return [cell](int c, int row, uint8_t rgb[3]) {
        const uint8_t v = ((c / cell + row / cell) % 2) != 0 ? 220 : 30;
        rgb[0] = rgb[1] = rgb[2] = v;
    };
}

// The scene's parameter block with the projection keys of one case.
struct ProjectionKeys {
    int lowPass = 1;
    float edgeLow = 0.5f;
    float edgeHigh = 30.0f;
    int edgeOrder = 3;
};

inline psv paramsWith(const ProjectionKeys& keys) {
    psv params = scene::reconParamsBlock();
    psv& projection = params["recon"]["projection"];
    projection["lowPass"].rInt() = keys.lowPass;
    projection["edgeLow"].rFloat() = keys.edgeLow;
    projection["edgeHigh"].rFloat() = keys.edgeHigh;
    projection["edgeOrder"].rInt() = keys.edgeOrder;
    return params;
}

}  // namespace recon_test
