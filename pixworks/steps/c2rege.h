#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"
#include "corner_arrays.h"

// Step "c2rege": registers every frame against the one before it by the
// corners the corner step attached ("vert", "verti", "vertAttr", read by
// readCornerArrays). The two frames' corners are paired by the robust
// estimator (width dataX, height dataY, RDIST = cellSize = dataX / 128, at
// least 1); pairs that no edge of the current frame confirms are dropped
// (keepMatchesAlongEdges). Per registered frame six lines go to standard
// output (" vv0->size()", " tt0->size()", " vs0.edges.size()",
// " vs1.edges.size()", " W", " unic"), and each kept corner is drawn into a
// copy of the frame: a motion line of "corner"."scale" (Float, default 1)
// times the way to its previous position (value 255) and a cross (65535).
// Drawing needs 16-bit one-channel frames; frames of other formats go on as
// undrawn copies. The estimator pairs the corner step's gradient attributes
// ("corner"."fastAttr" 0); set-up says so in one line when the header's
// "corner"."fastAttr" is another value or absent (the corner step's default).
//
// States: no corner history, one frame held, two frames held; a stream header
// empties the history. A frame item without all three arrays leaves the
// history alone; arrays of another layout are reported in one line and leave
// it alone too. A frame step of any format: an item without a frame passes
// unchanged. Each frame is checked against the stream's shape and
// exchanged into the frame ring; the item passed on names the drawing.
// Format V1 (fallback f_1x32). Owns its textures and the corner history.
class CpuRegE : public CPUBase {
public:
    ~CpuRegE() override;
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;

protected:
    FrameIntake frameIntake() const override;

private:
    // Registers `current` against `previous` and draws the kept pairs.
    void registerFrames(const CornerArrays& current, const CornerArrays& previous, cArray& drawing);
    void drawMatches(const CornerArrays& current, const CornerArrays& previous, const std::vector<int32_t>& matches,
                     cArray& drawing) const;

    std::unique_ptr<CTextureArray> frameRing;  // 0: the current frame, 1: the one before
    std::unique_ptr<CTextureArray> drawImage;
    float scale = 1.0f;
    std::unique_ptr<CornerArrays> current;
    std::unique_ptr<CornerArrays> previous;
};
