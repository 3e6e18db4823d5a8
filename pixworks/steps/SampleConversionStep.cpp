#include "SampleConversionStep.h"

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
