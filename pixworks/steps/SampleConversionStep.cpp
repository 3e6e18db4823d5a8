#include "SampleConversionStep.h"

#include "cArray.h"

namespace {

// Smaller outputs can stay in the cache of the core that reads them next,
// larger ones (beyond a core's second-level cache) would be written back
// from it in any case.
constexpr int kStreamedBytes = 1 << 20;

}  // namespace

SampleConversionStep::SampleConversionStep(const char* step, eMode inputMode, eMode outputMode,
                                           const char* outputFormat)
    : step(step), inputMode(inputMode), outputMode(outputMode), outputFormat(outputFormat) {}

SampleConversionStep::~SampleConversionStep() = default;

StepFrame::FrameIntake SampleConversionStep::frameIntake() const { return {step, {inputMode}}; }

void SampleConversionStep::init(psv& header) {
    readFrameSize(header);
    remake(input, FrameShape(frame.width, frame.height, inputMode), 1);
    remake(output, FrameShape(frame.width, frame.height, outputMode), 1);
    requireFormat(header, inputMode, outputFormat);
    forward(header);
}

bool SampleConversionStep::handedOn(const cArray& output) {
    const bool other = output.data != lastOutput;
    lastOutput = output.data;
    return other && output.sizeOf() >= kStreamedBytes;
}
