#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Matrix.h"

// A corner point of a Canny5Level: position in level pixels, strength
// log2(score + 1) and a 12-value descriptor of its 29-pixel patch
// ([1] mean / 512, [2] sqrt(range / 512), [5] and [6] the sums of dx and
// dy / 2304, the rest 0).
struct Canny5Point {
    int32_t x = 0;
    int32_t y = 0;
    float strength = 0.0f;
    float reserved[3] = {0.0f, 0.0f, 0.0f};
    float descriptor[12] = {};
};

// 128 bins of gradient orientation modulo pi (bin b around b pi / 128),
// weighted by the squared gradient magnitude; `votes` counts the voting
// pixels from 1.
struct OrientationHistogram {
    static constexpr int kBins = 128;
    std::array<float, kBins> bins{};
    int32_t votes = 1;
};

// One pyramid level of a Canny5EdgeRecord: its Sobel derivatives (cleared
// outside the histogram disc), the smoothed orientation histogram scaled to
// a largest bin of 1 (all 0 when nothing voted), its points strongest first,
// and the level centre (columns / 2, rows / 2).
struct Canny5Level {
    Matrix<float> dx;
    Matrix<float> dy;
    std::unique_ptr<OrientationHistogram> orientationHistogram;
    std::vector<Canny5Point> points;
    int32_t peakBin = 0;
    float peakAngle = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
};

// The record ccanny5old keeps of one frame: eight pyramid levels (level 0
// the converted frame, each next one halveImage of the one before) and for levels 2 to 7 their
// Canny5Level (slots 0 and 1 empty).
struct Canny5EdgeRecord {
    static constexpr int kLevels = 8;
    static constexpr int kFirstDescribedLevel = 2;

    std::array<Matrix<float>, kLevels> levels;
    std::array<std::unique_ptr<Canny5Level>, kLevels> levelData;
};

// Fills a new `record` from width x height 16-bit samples (row-major;
// convertFrameSamples with `videoFormat`).
void buildEdgeRecord5(Canny5EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat);
