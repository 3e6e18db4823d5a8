#include "cu2f.h"

#include <cstdint>

#include "cArray.h"
#include "sample_rows.h"

namespace {

void offset16_to_float(const cArray& input, cArray& output, int width, int height) {
    for (int y = 0; y < height; ++y) {
        offset16_row_to_float(reinterpret_cast<const uint16_t*>(input.getOffset(0, y, 0)),
                              reinterpret_cast<float*>(output.getOffset(0, y, 0)), width);
    }
}

}  // namespace

CpuShort2Float::CpuShort2Float() : SampleConversionStep(fmt::u_1x16, fmt::f_1x32, "CPU::f_1x32") {}

const char* CpuShort2Float::className() { return "CpuShort2Float"; }

void CpuShort2Float::putData(psv& item) {
    convertSamples(item, [this](const cArray& input, cArray& output) {
        offset16_to_float(input, output, frame.width, frame.height);
    });
}
