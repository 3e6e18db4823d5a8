/*
 * Sizes an input and an output texture to the same frame dimensions, each in its own mode; modes
 * and frame intake are set at construction.
 */
#include "ColourConversionStep.h"

ColourConversionStep::ColourConversionStep(FrameIntake intake, eMode inputMode, eMode outputMode)
    : intake(intake), inputMode(inputMode), outputMode(outputMode) {}

ColourConversionStep::~ColourConversionStep() = default;

StepFrame::FrameIntake ColourConversionStep::frameIntake() const { return intake; }

void ColourConversionStep::makeTextures() {
    remake(input, FrameShape(frame.width, frame.height, inputMode), 1);
    remake(output, FrameShape(frame.width, frame.height, outputMode), 1);
}
