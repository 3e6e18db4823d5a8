#pragma once

class psv;
class reconData;
class pointCloudResult;
class RunParts;

// The refinement run of a reconstruction after the initial angle sweep
// (angle_sweep.h): back-and-forth sweeps over the slices, then a last sweep
// with the back-projection points and the depth projection of each slice,
// the accumulated inverse and the result. Runs on the step's thread, once
// per stream. Conventions of camRecord.h.

// Checks, before any work, every key the run, the sweep and the adjuster
// read: params "recon.iterate.iterations", "recon.initSeg" "angle",
// "angleStart", "angleStop", "angleInc", "iters", "enableBtest" (Int) and
// "flip" (Float). A missing key throws "[%s] not found", one of another type
// "[%s] must be Int" (or Float); a sweep that would never end ("angle" 2 or
// less, angleStart below angleStop and angleInc 0 or less) throws a text
// naming "recon.initSeg.angleInc".
void checkRunKeys();

// One slice move in `direction` (+1, -1, 0): finalizeSlice, stepSlice; at
// an end of the range sweepError := accError and accError := 0; scale 1;
// iterate, then again while the slice error is not below 3.0, 11 times at
// most. Returns 1 when the move reached an end. A failure of finalizeSlice
// is thrown on as "finalizeSlice: <text>", and the run ends.
int sliceStep(reconData& state, RunParts& parts, int direction);

// Timed as "void cPointRecon::makeSmallPointSet()": bpData and bpDataColor
// of the current slice emptied and refilled by makeBpData.
void makeSmallPointSet(reconData& state, RunParts& parts);

// The run on the outgoing item `out` (timed as "full", the passes as
// "rfull"): N = params "recon.iterate.iterations" (-1 is 20); passes
// 1 .. N - 1, each a forward and a backward sweep with the status (the pass
// number) and a "visu" item after every move, correction switched on after
// pass 4 and, with the debug switch, bundleAdjust after each pass; then
// "tTest.ply", the slice finalised, "k47_full.nvm" (debug), the slice
// refined in place, fullRun on, "bData.ply" (debug), the final forward sweep
// projecting each slice into depth (status N), the last slice closed, the
// accumulated inverse, and the result as "pns" in `out`.
void defRun(reconData& state, pointCloudResult& result, RunParts& parts, psv& out);
