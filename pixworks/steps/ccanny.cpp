/*
 * Smooths the image a, finds its edges into b and encodes b over the frame's samples. The
 * smoothing has to come first, since more passes leave fewer weak gradients for the thresholds to
 * judge.
 */
#include "ccanny.h"

#include <iomanip>

#include "ConsoleLine.h"
#include "canny.h"
#include "sample_conversion.h"

CpuCanny::CpuCanny()
    : EdgeImageFrame({"ccanny", "OCV", Keys::canny, HandOver::copyAndExchange, 1}) {}

const char* CpuCanny::className() { return "CpuCanny"; }

void CpuCanny::processFrame(uint16_t* samples) {
    smooth(a, lp0);
    ConsoleLine() << std::setw(15) << order << " order\n"
                  << std::setw(15) << static_cast<double>(trh) << " trh\n"
                  << std::setw(15) << static_cast<double>(trl) << " trl\n";
    Canny(a, b, trl, trh, order);
    ConsoleLine() << std::setw(15) << a.getCols() << " a.getX()\n"
                  << std::setw(15) << a.getRows() << " a.getY()\n";
    encodeFrameSamples(b, samples);
}
