/*
 * Builds the picture in b, in a fixed order: the border is cleared before the disc is sampled, and
 * the projection is drawn before the last smoothing, which therefore blurs the square together
 * with its surroundings.
 */
#include "ccanny2b.h"

#include "disc_resampling.h"
#include "sample_conversion.h"

namespace {

constexpr int kFinalSmoothing = 3;

}  // namespace

CpuCanny2b::CpuCanny2b()
    : EdgeImageFrame({"ccanny2b", "OCV", Keys::cannyWithClear, HandOver::inPlace, 2}) {}

const char* CpuCanny2b::className() { return "CpuCanny2b"; }

void CpuCanny2b::processFrame(uint16_t* samples) {
    smooth(a, 1);
    b = a;
    clearTwoPixelBorder(b);
    Matrix<float> grid;
    sampleCentralDisc(b, grid);
    projectDiscEdges(grid);
    drawOverCentralSquare(grid, b);
    smooth(b, kFinalSmoothing);
    encodeFrameSamples(b, samples);
}
