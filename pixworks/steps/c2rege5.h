#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CPUBase.h"
#include "Matrix.h"
#include "PointHash.h"
#include "RegFrame.h"
#include "VertexMatcher.h"

// Step "c2rege5": registers each u_1x16 frame's corners ("vert", "verti",
// "vertAttr" of the corner step) against the three frames before it, links
// them into point tracks (PointHash) and attaches to the item it passes on
// the point record "nsdata" of the frame four data items earlier; the first
// five records hold no points, and flush drains three more. The item passed
// on is a deep copy without "vert", "verti", "vertAttr", "transform" and
// "filename", whose "handle" names a copy of the frame with track markers.
//
// A frame step of u_1x16 (and u_1x16n) frames; an item without a frame
// passes unchanged and moves nothing. Frames are checked against the stream
// (u_1x16, dataX x dataY) and taken
// into a ring of four textures by exchange: the incoming handle gets back the
// oldest frame's array. Each frame's "transform" (identity when absent or not
// 9 floats) maps it into the frame before; older frames are matched under the
// composed transforms.
//
// A bad item (frame, corner lists) prints "catch(...)" and its reason, counts
// as a failure gone on, and still leaves with the draw image; the history
// shifts only for an item whose corner lists are sound, and then the point
// hash shifts with it. A point hash or index table found out of step is a
// broken invariant thrown out of the step.
//
// States: made (no point hash: data items are refused) -> set up by a header
// (textures, point hash and frame history new) -> running -> flushed (three
// drains, then only the end). A header whose set-up is refused leaves the
// step as made: its end drains nothing. Runs on its stage's thread; owns its textures,
// point hash and frame history.
class CpuRegE5 : public CPUBase {
public:
    CpuRegE5();
    ~CpuRegE5() override;
    const char* className() override;
    // Format V1 (fallback f_1x32); "corner" keys bucket (1), scale (1.0),
    // video (1), best (0), attr (0), each defaulting on its own.
    void init(psv& header) override;
    void putData(psv& item) override;
    // "go flush", three drains of the point hash (each its own copy of the
    // end item without "handle" and "data", as a data item), then the timing
    // line and the end.
    void flush(psv& end) override;

    // Signed angle in radians from (ax, ay) to (bx, by).
    static float signedAngle(float ax, float ay, float bx, float by);
    // Agreement of the binary descriptor codes of matched vertices of held
    // frames ind0 and ind1 = ind0 + 1 (nothing for other pairs or frames not
    // held); printed as trace lines.
    void printMatchAgreement(int ind0, int ind1, const std::vector<int32_t>& match) const;

private:
    static constexpr int kHeld = 4;

    FrameIntake frameIntake() const override;

    // Steps from the file name to the diagnostics; throws for a bad item.
    void registerFrame(psv& item, psv& outgoing);
    // Checks the frame, rotates the ring and copies the frame into the draw
    // image.
    void takeInFrame(psv& item);
    void shiftHistory(RegFrame newest, const Matrix<float>& transform);
    // Matches the newest frame against the three older ones; count_i in
    // counts[i].
    void matchHistory(std::vector<int32_t> (&matches)[kHeld], int (&counts)[kHeld]);
    void fillChains(const std::vector<int32_t> (&matches)[kHeld]);
    // Markers of the newest frame's tracks; returns the tracks that reach
    // back three frames.
    int drawTracks();
    void printDiagnostics(int entries) const;

    std::unique_ptr<CTextureArray> frameRing;
    std::unique_ptr<CTextureArray> drawImage;
    std::unique_ptr<PointHash> pointHash;
    bool best = false;
    VertexMatcher matcher;
    // Index 0 newest.
    std::array<std::unique_ptr<RegFrame>, kHeld> vs0;
    std::array<std::unique_ptr<Matrix<float>>, kHeld> frameTransforms;
    float scale = 1.0f;
    int32_t pendingFrames = 0;
};
