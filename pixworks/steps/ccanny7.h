#pragma once

#include <cstdint>
#include <memory>

#include "Canny7EdgeRecord.h"
#include "EdgeStepFrame.h"

// Step "ccanny7": estimates the affine transform between consecutive frames
// from the corner features of pyramid level 1 (half resolution). From the
// second frame after a header on, the item passed on carries "transform"
// (current frame onto previous, translation in frame pixels). Every frame
// after the first one ever seen is also matched against that first frame
// (the key record) and the count of its features with a mutual match printed
// as a " unic" line; a header of another frame size makes the next frame the
// key frame. "canny5"."debug" paints the current level 1, the previous one
// moved onto it, the map of the remaining horizontal offsets and a text line.
// An item already holding "transform" fails; the kept records then stay.
// Owns its records.
class CpuCanny7 : public EdgeStepFrame {
public:
    CpuCanny7();
    const char* className() override;

protected:
    void resetFrameState() override;
    void processFrame(psv& out, uint16_t* samples) override;

private:
    void matchKeyFrame(const Canny7EdgeRecord& current);
    void compare(psv& out, uint16_t* samples, const Canny7EdgeRecord& current);
    void drawDebugView(uint16_t* samples, const Canny7EdgeRecord& current, const Matrix<float>& T,
                       const char* text);
    bool keyRecordFitsFrame() const;

    std::unique_ptr<Canny7EdgeRecord> previousRecord;
    std::unique_ptr<Canny7EdgeRecord> keyRecord;
    // The record released last, whose storage the next frame's record reuses.
    std::unique_ptr<Canny7EdgeRecord> spareRecord;
};
