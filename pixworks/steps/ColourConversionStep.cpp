#include "ColourConversionStep.h"

ColourConversionStep::ColourConversionStep(eMode inputMode, eMode outputMode)
    : inputMode(inputMode), outputMode(outputMode) {}

ColourConversionStep::~ColourConversionStep() = default;

void ColourConversionStep::makeTextures() {
    remake(input, FrameShape(frame.width, frame.height, inputMode), 1);
    remake(output, FrameShape(frame.width, frame.height, outputMode), 1);
}
