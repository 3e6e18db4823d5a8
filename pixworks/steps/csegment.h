#pragma once

#include "EdgeImageFrame.h"
#include "class_smooth.h"

// Step "csegment": flattens every frame into regions of nearly constant
// value, keeping their boundaries: 20 cycles of classSmooth (a class map
// from the diamond mid-range, then four class-restricted 3 x 3 means), from
// `a` into `b`, whose outer ring stays 0 and is averaged in. Each sample
// keeps its high byte and takes as low byte the result clamped to 0 .. 255.
// Reads the "OCV" keys of ccanny and uses none. Copy and exchange: the item
// passed on names the step's own texture.
class CpuSegment : public EdgeImageFrame {
public:
    CpuSegment();
    const char* className() override;

protected:
    void processFrame(uint16_t* samples) override;

private:
    ClassSmoothScratch scratch;
};
