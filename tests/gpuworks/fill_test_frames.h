#pragma once

// Frames for the fill-step tests: YUYV frames of the synthetic scene with
// smooth colour, flat blocks and luma steps, and their use as test frames.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fill_references.h"
#include "synthetic_scene.h"

namespace fill_frames {

using fill_reference::YuyvFrame;

// The ground-box-and-wall scene from a camera above the ground: luma
// round(255 v), chroma a slow pattern across the frame (U rising to the
// right, V rising downwards) so that the colour steps of the scene's edges
// come with colour changes too.
inline YuyvFrame scene_frame(int width, int height, int seed = 3) {
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(seed);
    scene::RenderSpec spec;
    spec.supersample = 2;
    const scene::Frame f = world.render(scene::Intrinsics::fromFieldOfView(width, height, 60.0),
                                        scene::CameraPath{}.pose(0), spec);
    YuyvFrame frame(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float v = f.value[size_t(y) * width + x];
            frame.luma(x, y) = uint8_t(std::lround(255.0f * v));
            frame.chroma(x, y) = x % 2 == 0 ? uint8_t(96 + 64 * x / width + (v > 0.5f ? 12 : 0))
                                            : uint8_t(100 + 56 * y / height);
        }
    }
    return frame;
}

// Flat blocks of `block` pixels: block (i, j) has luma 40 + 50 ((i + 2 j) % 4)
// and its own U and V.
inline YuyvFrame block_frame(int width, int height, int block) {
    YuyvFrame frame(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = x / block, j = y / block;
            frame.luma(x, y) = uint8_t(40 + 50 * ((i + 2 * j) % 4));
            frame.chroma(x, y) =
                x % 2 == 0 ? uint8_t(90 + 20 * (i % 3)) : uint8_t(150 - 25 * (j % 3));
        }
    }
    return frame;
}

// One luma and colour everywhere.
inline YuyvFrame flat_frame(int width, int height, uint8_t luma, uint8_t u, uint8_t v) {
    YuyvFrame frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            frame.luma(x, y) = luma;
            frame.chroma(x, y) = x % 2 == 0 ? u : v;
        }
    return frame;
}

// Columns 0 to k - 1 of luma `left`, the others of luma `right`; chroma 128.
inline YuyvFrame step_frame(int width, int height, int k, uint8_t left, uint8_t right) {
    YuyvFrame frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            frame.luma(x, y) = x < k ? left : right;
            frame.chroma(x, y) = 128;
        }
    return frame;
}

}  // namespace fill_frames
