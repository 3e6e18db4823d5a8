#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CPUBase.h"

// Step "cdown1": shrinks 16-bit frames by an integer factor f ("down1"."factor",
// default 2, from 1 to the smaller side of the frame): output sample (X, Y) is
// the mean of the f x f input samples at columns X f .. X f + f - 1 and rows
// Y f .. Y f + f - 1; the last width % f columns and height % f rows are not
// used. Offset-binary samples average their signed values (v - 32768),
// rounded toward zero. YUYV16 frames (the header has "VideoFormat") average
// Y, and the U or V of each sample's pair (U for even X, V for odd X), each
// truncated.
// The header is passed on as a deep copy announcing the smaller size.
// A frame step of u_1x16 (and u_1x16n) frames, format V1: a header without
// a usable "dataFormat" is taken as u_1x16. Owns both texture arrays.
class CpuDown1 : public CPUBase {
public:
    ~CpuDown1() override;
    const char* className() override;
    // Refuses a factor outside 1 to the smaller side of the frame.
    void init(psv& header) override;
    void putData(psv& item) override;

protected:
    FrameIntake frameIntake() const override;

private:
    std::unique_ptr<CTextureArray> input;
    std::unique_ptr<CTextureArray> output;
    int32_t factor = 2;
    bool video = false;
    std::vector<int64_t> sums;  // scratch of the block sums of one output row
};
