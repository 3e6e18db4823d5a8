/*
 * Searches for a starting field of view by refining a trial slice at a series of angles and
 * keeping the best. initAngle shuffles the point order, widens the camera stride, runs sweep or
 * fixedAngle on state.current, then discards that slice and builds a new one at the angle found.
 * Trials communicate through parts.accError(), which the iterations update and the Reporter
 * publishes, so resets and reads of it must keep their order. Whole-slice copies let a trial be
 * undone or the winner restored.
 */
#include "angle_sweep.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "Stopwatch.h"
#include "invariant.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "recon_clock.h"
#include "recon_keys.h"
#include "recon_trace.h"
#include "rng.h"
#include "run_parts.h"
#include "sliceData.h"
#include "trace_line.h"

namespace {

// The slice is set to this angle before the first trial and keeps it when no trial runs.
constexpr double kSweepStartAngle = 10.0;
// Lies above kRebuildAbove, so the first trial of a sweep rebuilds the tables.
constexpr float kNoTrialYet = 1000.0f;
constexpr float kNoBestYet = 100000.0f;
// A trial above this error rebuilds the slice's tables at its angle first.
constexpr float kRebuildAbove = 3.0f;
constexpr float kGoodBest = 2.0f;
constexpr float kStopAbove = 8.0f;
constexpr int kTrialStrideParts = 7;

struct SweepKeys {
    int angle;
    int start;
    int stop;
    int increment;
    float flip;
};

// sweepError as the status shows accError: times the moves of a sweep.
class Reporter {
public:
    Reporter(RunParts& parts, psv& item, float moves) : parts(parts), item(item), moves(moves) {}
    void withSweepError() {
        parts.sweepError() = parts.accError() * moves;
        report();
    }
    void report() {
        parts.sendStatus(item, 0);
        parts.putPoints(item);
    }

private:
    RunParts& parts;
    psv& item;
    float moves;
};

// accError is deliberately left alone between iterations; callers that want a fresh measurement
// clear it first.
void iterateTimes(RunParts& parts, int count) {
    for (int i = 0; i < count; ++i) parts.iterate(parts.accError());
}

// accError := the mean of two iterations from 0.
float measureTwo(RunParts& parts) {
    parts.accError() = 0.0f;
    iterateTimes(parts, 2);
    parts.accError() *= 0.5f;
    return parts.accError();
}

void setAngle(sliceData& slice, double angle) {
    slice.fov = angle;
    slice.applyAngleToCameras();
}

void sweep(reconData& state, pointCloudResult& result, RunParts& parts, const SweepKeys& keys,
           int iters, Reporter& reporter) {
    sliceData& current = *state.current;
    setAngle(current, kSweepStartAngle);
    // Emptied before the two copies below are made, so neither copy carries this data.
    current.bpData.clear();
    current.bpDataColor.clear();
    // Starting best from the current slice gives the final assignment something valid even when
    // the loop body does not run.
    sliceData best(current);
    sliceData beforeMirror(current);
    parts.setSliceFov(static_cast<float>(keys.start));
    result.fullRun = false;

    float previous = kNoTrialYet;
    float bestError = kNoBestYet;
    // checkRunKeys refuses a sweep that would not advance.
    INVARIANT(keys.start >= keys.stop || keys.increment > 0);
    for (int a = keys.start; a < keys.stop; a += keys.increment) {
        traceValue(a, " angle");
        setAngle(current, a);
        if (previous > kRebuildAbove) {
            trace_text(
                "aInit!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
            parts.setSliceFov(static_cast<float>(a));
            parts.iterate(parts.accError());
        }
        // Settling iterations before the measurement, each from zero. With iters = 10 there are
        // eight here and two in measureTwo; with iters of 2 or less there are none here, yet
        // measureTwo still runs two.
        for (int i = 0; i < iters - 2; ++i) {
            parts.accError() = 0.0f;
            parts.iterate(parts.accError());
        }
        const float trial = measureTwo(parts);
        reporter.withSweepError();
        // Carries the error of the state that is kept into the next angle, where it decides on a
        // rebuild; an accepted mirror replaces it below.
        previous = trial;
        if (trial > keys.flip) {
            trace_text("flip");
            // Saved before mirroring, since the mirrored iterations alter the slice and a failed
            // attempt must be undone completely.
            beforeMirror = current;
            mirrorSliceDepth(current);
            setAngle(current, a);
            iterateTimes(parts, flipIterations(iters));
            const float mirrored = measureTwo(parts);
            reporter.withSweepError();
            // A tie keeps the mirror. On rejection accError has to be put back as well, because
            // measureTwo left the mirrored value there and the comparison with bestError reads it.
            if (mirrored > trial) {
                current = beforeMirror;
                parts.accError() = trial;
            } else {
                previous = mirrored;
            }
        }
        reporter.withSweepError();
        traceValue(static_cast<double>(parts.accError()), " accError");
        if (parts.accError() < bestError) {
            best = current;
            bestError = parts.accError();
        } else if (bestError < kGoodBest && parts.accError() > kStopAbove) {
            break;
        }
    }
    // Restores the winner's whole state, as the last trial is usually not the best one.
    current = best;
}

// Approaches the angle in two rounds: for 50 the first runs after setSliceFov(25), the second
// after the cameras are set to 50.
void fixedAngle(reconData& state, RunParts& parts, int angle, int iters, Reporter& reporter) {
    parts.setSliceFov(static_cast<float>(angle) * 0.5f);
    iterateTimes(parts, iters);
    reporter.report();
    setAngle(*state.current, angle);
    iterateTimes(parts, iters);
    reporter.report();
}

}  // namespace

void mirrorSliceDepth(sliceData& slice) {
    INVARIANT(!slice.cid.empty());
    const Point3d C = slice.cid[slice.cid.size() / 2].centre;
    const double R = std::sqrt(C.x * C.x + C.y * C.y + C.z * C.z);
    for (Point3d& p : slice.GlobRes) {
        const double dx = p.x - C.x, dy = p.y - C.y, dz = p.z - C.z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Reflects the distance about R, so a point at distance R stays put. With R = 10, d = 4
        // becomes 16, while d = 25 would give -5 and is held at 0.1, on the same side of C.
        const double f = std::max(2.0 * R - d, 0.1);
        const double s = d != 0.0 ? f / d : f;
        p = Point3d{C.x + dx * s, C.y + dy * s, C.z + dz * s};
    }
    const size_t n = std::min(slice.superMedB.size(), slice.GlobRes.size());
    for (size_t i = 0; i < n; ++i) slice.superMedB[i] = slice.GlobRes[i];
}

int flipIterations(int iters) {
    // For iters = 12 this is 13.2 - 2 = 11.2, rounded up to 12; for iters = 1 it is below zero and
    // no extra iteration runs.
    const double k = std::ceil(iters * 1.1 - 2.0);
    return k > 0.0 ? static_cast<int>(k) : 0;
}

void shuffleIndices(sliceData& slice, int64_t microseconds) {
    RngState rng;
    rngSeedFromMicroseconds(rng, microseconds);
    std::vector<int32_t>& ids = slice.hashindices;
    const uint32_t n = static_cast<uint32_t>(ids.size());
    for (uint32_t i = 0; i < n; ++i) {
        // The two draws are separate statements so their order is fixed, and one seed reproduces
        // one permutation. An empty list skips the loop, so the modulo by n is not reached with n
        // = 0.
        const uint32_t u = rngNext(rng);
        const uint32_t v = rngNext(rng);
        std::swap(ids[u % n], ids[v % n]);
    }
}

void shuffleIndices(sliceData& slice) { shuffleIndices(slice, reconMicroseconds()); }

void initAngle(reconData& state, pointCloudResult& result, RunParts& parts, psv& item) {
    INVARIANT(state.current != nullptr && !state.mapLen.empty());
    Stopwatch timer("initAngle");
    shuffleIndices(*state.current);
    const psv& keys = initSegBlock();
    const SweepKeys sweepKeys{intKey(keys, "angle"), intKey(keys, "angleStart"),
                              intKey(keys, "angleStop"), intKey(keys, "angleInc"),
                              floatKey(keys, "flip")};
    const int len = state.mapLen[state.sInd];
    traceValue(len, " pointRef->mapLen[pointRef->sInd]");
    const int slices = static_cast<int>(state.mapLen.size());
    Reporter reporter(parts, item, static_cast<float>(std::max(slices - 1, 1)));

    const int stride = state.camsInc;
    // Integer division: 100 images give a stride of 14, five images a stride of 1. The old stride
    // is held aside because the final slice must be built with it.
    state.camsInc = len >= kTrialStrideParts ? len / kTrialStrideParts : 1;
    parts.stepSlice(0);
    const int iters = intKey(keys, "iters");
    result.correctionOn = false;
    if (sweepKeys.angle <= 2)
        sweep(state, result, parts, sweepKeys, iters, reporter);
    else
        fixedAngle(state, parts, sweepKeys.angle, iters, reporter);
    state.camsInc = stride;

    parts.finalizeSlice();
    // Read before state.current is replaced below; the angle is the one value carried over from
    // the trial slice.
    const double angle = state.current->fov;
    for (std::unique_ptr<sliceData>& stored : state.sets) stored.reset();
    state.current = std::make_unique<sliceData>();
    parts.stepSlice(0);
    setAngle(*state.current, static_cast<float>(angle));
    for (int i = 0; i < iters; ++i) {
        parts.accError() = 0.0f;
        parts.iterate(parts.accError());
        reporter.withSweepError();
    }
    result.correctionOn = false;
}
