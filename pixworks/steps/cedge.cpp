/*
 * Smooths `a` in place, derives the contrast into `b`, then encodes `b` over the samples; the
 * order matters.
 */
#include "cedge.h"

#include "contrast_disc.h"
#include "sample_conversion.h"

CpuEdge::CpuEdge() : EdgeImageFrame({"cedge", "edge", Keys::lp0, HandOver::copyAndExchange, 1}) {}

const char* CpuEdge::className() { return "CpuEdge"; }

void CpuEdge::processFrame(uint16_t* samples) {
    smooth(a, lp0);
    textureContrast(a, b);
    encodeFrameSamples(b, samples);
}
