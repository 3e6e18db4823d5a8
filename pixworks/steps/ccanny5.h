#pragma once

#include <cstdint>
#include <memory>

#include "Canny6EdgeRecord.h"
#include "EdgeStepFrame.h"

// Step "ccanny5": estimates the affine transform between consecutive frames
// from corner features at the comparison level RLEV (the pyramid level of
// 256 to 511 columns for frames 256 to 8191 pixels wide; 0 to 4). From the
// second frame after a header on, the item passed on carries "factor" (the
// share of the previous frame's features with a mutual match), "transform"
// (current frame onto previous, translation in frame pixels) and "angle"
// (the rotations summed since the header); the match counts are printed as
// an "unic:" line and drawn as text into the frame, and "canny5"."debug"
// adds the quarter-size panels and the rotation line.
// An item already holding "factor", "transform" or "angle" fails; the frame's
// record is then dropped and the kept records stay. Owns its records.
class CpuCanny6 : public EdgeStepFrame {
public:
    CpuCanny6();
    const char* className() override;

protected:
    void resetFrameState() override;
    void startUp() override;
    void processFrame(psv& out, uint16_t* samples) override;

private:
    // Matches the kept record against `current` and writes the outputs.
    void compare(psv& out, uint16_t* samples, const Canny6EdgeRecord& current);

    float angle = 0.0f;
    int32_t RLEV = 0;
    std::unique_ptr<Canny6EdgeRecord> olderRecord;
    std::unique_ptr<Canny6EdgeRecord> previousRecord;
    // The record released last, whose storage the next frame's record reuses.
    std::unique_ptr<Canny6EdgeRecord> spareRecord;
};
