#include "cf2u.h"

#include <cstdint>

#include "cArray.h"
#include "sample_rows.h"

namespace {

// Both arrays hold exactly width x height samples, row after row, so the
// frame converts as one row.
void float_to_offset16(const cArray& input, cArray& output, int width, int height) {
    float_row_to_offset16(reinterpret_cast<const float*>(input.data),
                          reinterpret_cast<uint16_t*>(output.data), width * height);
}

}  // namespace

CpuFloat2Short::CpuFloat2Short() : SampleConversionStep(fmt::f_1x32, fmt::u_1x16, "CPU::u_1x16") {}

const char* CpuFloat2Short::className() { return "CpuFloat2Short"; }

void CpuFloat2Short::putData(psv& item) {
    convertSamples(item, [this](const cArray& input, cArray& output) {
        float_to_offset16(input, output, frame.width, frame.height);
    });
}
