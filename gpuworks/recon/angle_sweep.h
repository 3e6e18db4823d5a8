#pragma once

#include <cstdint>

class psv;
class reconData;
class pointCloudResult;
class sliceData;
class RunParts;

// The initial angle sweep: the field of view (vertical, degrees; conventions
// of camRecord.h) of the cameras of the first slice, before the refinement
// run. Runs on the step's thread, once per stream, after finalizeRead.
//
// Keys of params "recon.initSeg" (required; checkRunKeys refuses them
// missing before the run starts): "angle" (Int: 3 or more a fixed angle,
// else the sweep), "angleStart", "angleStop", "angleInc" (Int), "flip"
// (Float), "iters" (Int).
//
// Timed as "initAngle": shuffles hashindices of state.current; camera
// stride len / 7 (1 below 7) while the trial slice is refined, len being
// the images of slice sInd; the sweep or the fixed-angle path; the stride
// restored, the slice finalised, the stored slices dropped and the slice
// rebuilt anew (stepSlice 0) at the angle found, then "iters" iterations,
// each from accError 0 and reported. Every report is the status with
// iteration 0 into `item` and a "visu" item; sweepError is accError times
// (slice count - 1, at least 1) before each report but on the fixed-angle
// path. Correction is off before and after.
//
// The sweep: angles angleStart, + angleInc, ... below angleStop; each trial
// measured as the mean of its last two iterations; trials above "flip" also
// try the points mirrored in depth (mirrorSliceDepth) with
// flipIterations(iters) more iterations, keeping the mirror unless it does
// worse; the first angle of the smallest error wins, and a trial above 8.0
// ends the sweep once the best is below 2.0. No trial when angleStart is
// not below angleStop: the slice at angle 10 goes on.
void initAngle(reconData& state, pointCloudResult& result, RunParts& parts, psv& item);

// Every point p of GlobRes moved along the ray from the middle camera's
// centre C to the distance max(2 |C| - |p - C|, 0.1) from C (p - C itself
// scaled when p is C); superMedB takes the entries of GlobRes at its
// positions.
void mirrorSliceDepth(sliceData& slice);

// The extra iterations of a mirrored trial: the smallest whole number not
// below iters x 1.1 - 2 (in double), 0 when that is not above 0.
int flipIterations(int iters);

// Permutes slice.hashindices: n swaps of the entries at u mod n and v mod n,
// u and v two outputs of a TinyMT32 seeded from `microseconds` (the default
// parameters with its low and high word added to mat1 and mat2, seed 1).
void shuffleIndices(sliceData& slice, int64_t microseconds);
// Seeded from the reconstruction's clock (recon_clock.h).
void shuffleIndices(sliceData& slice);
