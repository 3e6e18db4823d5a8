/*
 * Turns float frames into 16-bit ones through the base class's convertSamples, whose `streamed`
 * flag selects between two row kernels taking the same arguments; the whole frame is converted as
 * one row.
 */
#include "cf2u.h"

#include <cstdint>

#include "cArray.h"
#include "sample_rows.h"

CpuFloat2Short::CpuFloat2Short()
    : SampleConversionStep("cf2u", fmt::f_1x32, fmt::u_1x16, "CPU::u_1x16") {}

const char* CpuFloat2Short::className() { return "CpuFloat2Short"; }

void CpuFloat2Short::putData(psv& item) {
    convertSamples(item, [](const cArray& input, cArray& output, int samples, bool streamed) {
        const auto convert = streamed ? float_row_to_offset16_streamed : float_row_to_offset16;
        convert(reinterpret_cast<const float*>(input.data),
                reinterpret_cast<uint16_t*>(output.data), samples);
    });
}
