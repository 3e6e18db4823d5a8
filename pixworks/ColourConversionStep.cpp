/*
 * Holds the two pixel layouts of a conversion and sizes its textures from them.
 */
#include "ColourConversionStep.h"

ColourConversionStep::ColourConversionStep(eMode inputMode, int inputPerPixel, eMode outputMode,
                                           int outputPerPixel)
    : inputMode(inputMode),
      inputPerPixel(inputPerPixel),
      outputMode(outputMode),
      outputPerPixel(outputPerPixel) {}

ColourConversionStep::~ColourConversionStep() = default;

void ColourConversionStep::makeTextures() {
    // The frame size must be read first; 640 pixels at 3 elements each make rows of 1920.
    remake(input, dataX * inputPerPixel, dataY, 1, inputMode);
    remake(output, dataX * outputPerPixel, dataY, 1, outputMode);
}
