#pragma once

#include <cstdint>
#include <memory>

#include "Canny5EdgeRecord.h"
#include "EdgeStepFrame.h"

// Step "ccanny5old": estimates the affine transform between consecutive
// frames at pyramid level 2: the rotation from the shift of the level's
// orientation histograms, then four translation votes (no rotation; the
// rotation about the centre, and about points cols / 6 to either side) of
// which the one with the most agreeing pairs gives its affine fit. From the
// second frame after a header on, the item passed on carries "transform"
// (current frame onto previous, translation in frame pixels).
// "canny5"."debug" adds the quarter-size panels, a text line with the vote
// counts and two lines through the frame centre for the fitted and the
// histogram rotation. Nothing is printed. An item already holding
// "transform" fails; the kept record then stays. Owns its record.
class CpuCanny5 : public EdgeStepFrame {
public:
    CpuCanny5();
    const char* className() override;

protected:
    void resetFrameState() override;
    void processFrame(psv& out, uint16_t* samples) override;

private:
    void compare(psv& out, uint16_t* samples, const Canny5EdgeRecord& current);

    std::unique_ptr<Canny5EdgeRecord> previousRecord;
};

// The histogram shift s (0 to 127) as a signed rotation in bins: -63 to 64.
inline int32_t signedHistogramShift(int32_t s) { return s > 64 ? s - 128 : s; }

// Of the vote counts in the order 1 to 4, the index (0 to 3) of the chosen
// one: vote 2 first, replaced by 1, then 3, then 4 only when strictly
// greater than the choice so far.
int chosenVote(const int32_t counts[4]);
