#include "cf2u.h"

#include <cstdint>

#include "cArray.h"

namespace {

// In single precision: the sample, at most 32767 (NaN counts as 32767), plus
// 32768 and truncated; a sample below -32767 gives 1, as -32767 does. Written
// as a min and a max so that the loop vectorises.
inline uint16_t offset16_of(float sample) {
    float clamped = sample < 32767.0f ? sample : 32767.0f;
    clamped = clamped > -32767.0f ? clamped : -32767.0f;
    return static_cast<uint16_t>(static_cast<int32_t>(clamped + 32768.0f));
}

void float_to_offset16(const cArray& input, cArray& output, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const float* __restrict source = reinterpret_cast<const float*>(input.getOffset(0, y, 0));
        uint16_t* __restrict target = reinterpret_cast<uint16_t*>(output.getOffset(0, y, 0));
        for (int x = 0; x < width; ++x) target[x] = offset16_of(source[x]);
    }
}

}  // namespace

CpuFloat2Short::CpuFloat2Short() : SampleConversionStep(fmt::f_1x32, fmt::u_1x16, "CPU::u_1x16") {}

const char* CpuFloat2Short::className() { return "CpuFloat2Short"; }

void CpuFloat2Short::putData(psv& item) {
    convertSamples(item, [this](const cArray& input, cArray& output) {
        float_to_offset16(input, output, frame.width, frame.height);
    });
}
