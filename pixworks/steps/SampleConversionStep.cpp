#include "SampleConversionStep.h"

#include "cArray.h"

namespace {

// Smaller outputs are cheap to fetch from the cache of the core that read
// them; from this size on (a 640 x 480 frame of 16-bit samples is 600 KiB)
// the plain stores measured two to three times slower than streaming ones.
constexpr int kStreamedBytes = 256 << 10;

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
