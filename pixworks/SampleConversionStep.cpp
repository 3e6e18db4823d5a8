/*
 * Prepares equally sized input and output textures for a sample conversion and announces the
 * output format.
 */
#include "SampleConversionStep.h"

SampleConversionStep::SampleConversionStep(eMode inputMode, eMode outputMode, const char* outputFormat)
    : inputMode(inputMode), outputMode(outputMode), outputFormat(outputFormat) {}

SampleConversionStep::~SampleConversionStep() = default;

void SampleConversionStep::init(psv& header) {
    readFrameSize(header);
    remake(input, dataX, dataY, 1, inputMode);
    remake(output, dataX, dataY, 1, outputMode);
    // On a format mismatch the header is marked but still forwarded, with the textures made.
    requireFormat(header, inputMode, outputFormat);
    forward(header);
}
