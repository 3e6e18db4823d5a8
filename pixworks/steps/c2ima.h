#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"

// Step "c2ima": places the last "combine"."factor" frames (default 2, 1 to 10)
// side by side in one image, the current frame at the left, the one before it
// next to it, and so on; frames not yet seen since the header are zeros. The
// header goes on as a deep copy with "dataX" times factor.
// Per frame the incoming pixels are checked against the stream's shape and
// exchanged into the history (texture 0 the current frame), whose oldest
// array goes back to the producer under the incoming handle; whole pixels of
// the stream's format are copied into the combined texture, whose handle the
// passed item names. A frame step of any format: an item without a frame
// passes unchanged. Format V1 (fallback f_1x32). Owns both texture arrays.
class CpuCombine : public CPUBase {
public:
    ~CpuCombine() override;
    const char* className() override;
    // Refuses a factor outside 1 to 10, naming "combine.factor".
    void init(psv& header) override;
    // A frame that does not fit the stream is refused before the history
    // moves.
    void putData(psv& item) override;

protected:
    FrameIntake frameIntake() const override;

private:
    // Texture k + 1 takes what texture k held; texture 0 the oldest array.
    void ageHistory();
    // Row y of the combined image: row y of texture 0, then of texture 1, ...
    void combineRows();

    std::unique_ptr<CTextureArray> history;
    std::unique_ptr<CTextureArray> combined;
    int32_t factor = 2;
};
