#include "cu2f.h"

#include <cstdint>

#include "cArray.h"
#include "sample_rows.h"

namespace {

// Both arrays hold exactly width x height samples, row after row, so the
// frame converts as one row.
void offset16_to_float(const cArray& input, cArray& output, int width, int height) {
    offset16_row_to_float(reinterpret_cast<const uint16_t*>(input.data),
                          reinterpret_cast<float*>(output.data), width * height);
}

}  // namespace

CpuShort2Float::CpuShort2Float() : SampleConversionStep(fmt::u_1x16, fmt::f_1x32, "CPU::f_1x32") {}

const char* CpuShort2Float::className() { return "CpuShort2Float"; }

void CpuShort2Float::putData(psv& item) {
    convertSamples(item, [this](const cArray& input, cArray& output) {
        offset16_to_float(input, output, frame.width, frame.height);
    });
}
