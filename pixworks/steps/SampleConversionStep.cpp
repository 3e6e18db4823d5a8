#include "SampleConversionStep.h"

SampleConversionStep::SampleConversionStep(eMode inputMode, eMode outputMode, const char* outputFormat)
    : inputMode(inputMode), outputMode(outputMode), outputFormat(outputFormat) {}

SampleConversionStep::~SampleConversionStep() = default;

void SampleConversionStep::init(psv& header) {
    readFrameSize(header);
    remake(input, FrameShape(frame.width, frame.height, inputMode), 1);
    remake(output, FrameShape(frame.width, frame.height, outputMode), 1);
    requireFormat(header, inputMode, outputFormat);
    forward(header);
}
