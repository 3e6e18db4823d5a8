/*
 * Drives the refinement through RunParts and keeps no state of its own: the slice being worked on
 * is state.current, and the running error lives behind accError(). The sweeps and the final pass
 * are both built on sliceStep, whose result of 1 ends their loops. Status and points go out after
 * each move of a sweep, the saved result once at the end.
 */
#include "reconstruction_run.h"

#include <cmath>
#include <string>

#include "Stopwatch.h"
#include "err.h"
#include "invariant.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "run_parts.h"
#include "trace_line.h"

namespace {

constexpr int kDefaultIterations = 20;
constexpr int kMostIterationsPerMove = 11;
constexpr double kGoodSliceError = 3.0;
constexpr int kCorrectionAfterPass = 4;

// The thrown text of the exception being handled.
std::string caughtText() {
    try {
        // Rethrows the exception in flight to sort it by type, so this may be called only from
        // inside a catch block; with no active exception the program would terminate.
        throw;
    } catch (const char* text) {
        return text != nullptr ? text : "";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "a failure without a text";
    }
}

// Moves in `direction` until a move reaches an end, reporting after each.
void sweepSlices(reconData& state, RunParts& parts, psv& out, int direction, int pass) {
    int end = 0;
    do {
        end = sliceStep(state, parts, direction);
        parts.sendStatus(out, pass);
        parts.putPoints(out);
    } while (end == 0);
}

}  // namespace

void checkRunKeys() {
    intKey(iterateBlock(), "iterations");
    const psv& keys = initSegBlock();
    const int angle = intKey(keys, "angle");
    const int start = intKey(keys, "angleStart");
    const int stop = intKey(keys, "angleStop");
    const int increment = intKey(keys, "angleInc");
    intKey(keys, "iters");
    intKey(keys, "enableBtest");
    floatKey(keys, "flip");
    if (angle <= 2 && start < stop && increment <= 0)
        err("%s", ("[recon.initSeg.angleInc] is " + std::to_string(increment) +
                   ": the angle sweep from " + std::to_string(start) + " to " +
                   std::to_string(stop) + " needs a step above 0")
                      .c_str());
}

int sliceStep(reconData& state, RunParts& parts, int direction) {
    try {
        parts.finalizeSlice();
    } catch (...) {
        err("%s", ("finalizeSlice: " + caughtText()).c_str());
    }
    const int end = parts.stepSlice(direction);
    if (end != 0) {
        // The total is saved and cleared before the iterations below, so the error of the end
        // slice already counts towards the next sweep.
        parts.sweepError() = parts.accError();
        parts.accError() = 0.0f;
    }
    INVARIANT(state.current != nullptr);
    state.current->scale = 1.0;
    parts.iterate(parts.accError());
    // The negated comparison also keeps iterating when the error is NaN, up to the limit of 11
    // calls including the one above.
    for (int i = 1; i < kMostIterationsPerMove && !(state.current->error < kGoodSliceError); ++i)
        parts.iterate(parts.accError());
    return end != 0 ? 1 : 0;
}

void makeSmallPointSet(reconData& state, RunParts& parts) {
    Stopwatch timer("void cPointRecon::makeSmallPointSet()");
    INVARIANT(state.current != nullptr);
    state.current->bpData.clear();
    state.current->bpDataColor.clear();
    parts.makeBpData();
}

void defRun(reconData& state, pointCloudResult& result, RunParts& parts, psv& out) {
    int n = intKey(iterateBlock(), "iterations");
    if (n == -1) n = kDefaultIterations;
    Stopwatch full("full");
    const bool debug = getDebugMode() != 0;
    {
        Stopwatch passes("rfull");
        result.fullRun = false;
        // With n = 20 this makes 19 passes; with n = 1 it makes none, and the run goes straight on
        // to the final sweep.
        for (int pass = 1; pass < n; ++pass) {
            sweepSlices(state, parts, out, +1, pass);
            sweepSlices(state, parts, out, -1, pass);
            if (pass == kCorrectionAfterPass) result.correctionOn = true;
            if (debug) parts.bundleAdjust();
        }
        parts.saveTestPly();
        state.endIterations();
    }
    parts.finalizeSlice();
    if (debug) parts.writeNvm();
    sliceStep(state, parts, 0);
    result.fullRun = true;
    if (debug) parts.writeColoredPly();

    int end = 0;
    do {
        // The points and the depth belong to the slice that is current before the move, so both
        // steps must come ahead of sliceStep.
        makeSmallPointSet(state, parts);
        parts.projectDepth();
        end = sliceStep(state, parts, +1);
        parts.sendStatus(out, n);
        parts.putPoints(out);
    } while (end == 0);
    // The loop stops right after a move, so the slice that is current now has not had its points
    // rebuilt since that move.
    makeSmallPointSet(state, parts);
    parts.projectDepth();
    sliceStep(state, parts, -1);
    parts.applyInverseAccu();
    parts.sendStatus(out, n);

    trace_text("rPaint(in)");
    parts.putPoints(out);
    trace_text("cloudResults->save(in)");
    parts.saveResult(out);
}
