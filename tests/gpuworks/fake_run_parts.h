#pragma once

// A recording stand-in for what the reconstruction run and the angle sweep
// drive (run_parts.h): every call is logged as a short text; iterate adds
// an error that the test chooses as a function of the slice (its angle and
// whether its points are mirrored), and stepSlice walks sInd over the
// slice map as the core does, without building tables.

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pointCloudResult.h"
#include "psv.h"
#include "reconData.h"
#include "run_parts.h"

namespace run_test {

// The points of makeWalkState's slice lie behind z = 0 once mirrored.
inline bool isMirrored(const sliceData& slice) {
    return !slice.GlobRes.empty() && slice.GlobRes[0].z < 0.0;
}

class FakeRunParts : public RunParts {
public:
    FakeRunParts(reconData& state, pointCloudResult& result) : state(state), result(result) {}

    // The error of one iteration of the current slice; 1.0 unless set.
    std::function<double(const sliceData&)> sliceError = [](const sliceData&) { return 1.0; };
    std::function<void()> onFinalize;

    void finalizeSlice() override {
        log.push_back("finalize");
        if (onFinalize) onFinalize();
        state.current->unsaved = false;
    }
    int stepSlice(int direction) override {
        const int last = static_cast<int>(state.mapLen.size()) - 1;
        int end = 0;
        if (direction > 0 && ++state.sInd >= last) {
            state.sInd = last;
            end = 1;
        }
        if (direction < 0 && --state.sInd <= 0) {
            state.sInd = 0;
            end = 1;
        }
        std::ostringstream s;
        s << "step " << direction << " to " << state.sInd << " stride " << state.camsInc;
        log.push_back(s.str());
        state.current->unsaved = true;
        return end;
    }
    void setSliceFov(float fov) override {
        std::ostringstream s;
        s << "fov " << fov;
        log.push_back(s.str());
        state.current->fov = fov;
    }
    void iterate(float& accumulator) override {
        ++iterations;
        sliceData& slice = *state.current;
        slice.error = sliceError(slice);
        accumulator = static_cast<float>(static_cast<double>(accumulator) + slice.error);
        if (std::isnan(accumulator)) accumulator = 1000.0f;
        std::ostringstream s;
        s << "iterate " << slice.fov << (isMirrored(slice) ? " mirrored" : "")
          << (result.correctionOn ? " corrected" : "") << (result.fullRun ? " full" : "");
        log.push_back(s.str());
    }
    void makeBpData() override { log.push_back("bpData"); }
    void bundleAdjust() override { log.push_back("bundle"); }
    void applyInverseAccu() override { log.push_back("inverse"); }
    void writeNvm() override { log.push_back("nvm"); }
    void writeColoredPly() override { log.push_back("bData"); }
    void sendStatus(psv&, int iteration) override {
        std::ostringstream s;
        s << "status " << iteration << " sweep " << sweep;
        log.push_back(s.str());
    }
    void putPoints(psv&) override { log.push_back("points"); }
    void saveTestPly() override { log.push_back("tTest"); }
    void projectDepth() override { log.push_back(result.fullRun ? "depth full" : "depth"); }
    void saveResult(psv&) override { log.push_back("pns"); }
    float& accError() override { return acc; }
    float& sweepError() override { return sweep; }

    // The entries of the log that start with `prefix`.
    std::vector<std::string> entries(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& e : log)
            if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
        return found;
    }
    size_t count(const std::string& prefix) const { return entries(prefix).size(); }

    reconData& state;
    pointCloudResult& result;
    std::vector<std::string> log;
    int iterations = 0;
    float acc = 0.0f;
    float sweep = 0.0f;
};

// `slices` slices of `length` images each, a current slice of three
// cameras with the middle one at (0, 0, 10) and points at depth 5 on the
// axis (z = 5; mirrored they lie at z = -5), sInd 0, camera stride 1.
inline void makeWalkState(reconData& state, int slices, int length = 6, int points = 4) {
    state.mapStart.clear();
    state.mapLen.clear();
    for (int s = 0; s < slices; ++s) {
        state.mapStart.push_back(s * length / 2);
        state.mapLen.push_back(length);
    }
    state.sets.clear();
    state.sets.resize(static_cast<size_t>(slices * length));
    state.current = std::make_unique<sliceData>();
    sliceData& slice = *state.current;
    for (int k = 0; k < 3; ++k) {
        camRecord c;
        c.width = state.W;
        c.height = state.H;
        c.imageIndex = k;
        c.centre = Point3d{k - 1.0, 0.0, 10.0};
        slice.cid.push_back(c);
    }
    for (int i = 0; i < points; ++i) {
        slice.GlobRes.push_back(Point3d{0.0, 0.0, 5.0});
        slice.hashindices.push_back(i);
    }
    slice.superMedB = slice.GlobRes;
    state.sInd = 0;
    state.camsInc = 1;
}

}  // namespace run_test
