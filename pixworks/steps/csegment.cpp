/*
 * Smooths the float image in repeated cycles, then merges the clamped result into the samples.
 */
#include "csegment.h"

namespace {

constexpr int kCycles = 20;

}  // namespace

CpuSegment::CpuSegment()
    : EdgeImageFrame({"csegment", "OCV", Keys::canny, HandOver::copyAndExchange, 1}) {}

const char* CpuSegment::className() { return "CpuSegment"; }

void CpuSegment::processFrame(uint16_t* samples) {
    // classSmooth leaves `a` equal to `b`, so no copy is needed between cycles.
    for (int cycle = 0; cycle < kCycles; ++cycle) classSmooth(a, b, scratch);
    const float* __restrict result = b.data;
    uint16_t* __restrict out = samples;
    const int count = b.getSize();
    for (int i = 0; i < count; ++i) {
        float v = result[i];
        v = v >= 255.0f ? 255.0f : v;
        v = v <= 0.0f ? 0.0f : v;
        // With v at most 255 the sum cannot carry into the high byte: 0x8012 with v = 37.6 gives
        // 32805.6, truncated to 0x8025.
        out[i] =
            static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(out[i] & 0xFF00) + v));
    }
}
