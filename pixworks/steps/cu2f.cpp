/*
 * Supplies the row kernel for a conversion step: the base calls back with input, output, a sample
 * count and a flag, and the flag picks between two row functions that take the same arguments.
 */
#include "cu2f.h"

#include <cstdint>

#include "cArray.h"
#include "sample_rows.h"

CpuShort2Float::CpuShort2Float()
    : SampleConversionStep("cu2f", fmt::u_1x16, fmt::f_1x32, "CPU::f_1x32") {}

const char* CpuShort2Float::className() { return "CpuShort2Float"; }

void CpuShort2Float::putData(psv& item) {
    convertSamples(item, [](const cArray& input, cArray& output, int samples, bool streamed) {
        const auto convert = streamed ? offset16_row_to_float_streamed : offset16_row_to_float;
        convert(reinterpret_cast<const uint16_t*>(input.data),
                reinterpret_cast<float*>(output.data), samples);
    });
}
