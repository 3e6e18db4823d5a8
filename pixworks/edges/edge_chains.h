#pragma once

#include <cstdint>
#include <vector>

// The edge chain tracer of ccanny2a and ccanny2c: follows 8-connected marked
// pixels of a mark buffer into chains and splits each long enough chain into
// straight runs.
//
// Mark buffer: width x height int32 entries, row-major, pixel (x, y) at
// y * width + x. On entry every entry is 0 (not marked) or kMarkedPixel;
// tracing sets bit k (k = 0 to 7) of a marked pixel when a walk enters it by
// a step in direction k, so an entry of exactly kMarkedPixel is fresh.
// Directions count clockwise as the image is seen (y down) from the upper
// left neighbour: dx -1 0 1 1 1 0 -1 -1, dy -1 -1 -1 0 1 1 1 0; the step
// opposite to k is (k + 4) mod 8.

constexpr int32_t kMarkedPixel = 256;

// A pixel of a chain or a run: column and row (whole numbers).
struct ChainPoint {
    float x;
    float y;
};
using ChainPoints = std::vector<ChainPoint>;
// The runs of one frame, in the order they were closed.
using ChainRuns = std::vector<ChainPoints>;

// What tells the two steps apart.
struct ChainTraceParams {
    // Start pixels lie in scanMargin <= x <= width - 1 - scanMargin, and the
    // same for y.
    int scanMargin;
    // A start pixel also needs its right neighbour (x + 1, y) not fresh.
    bool startBesideNonFresh;
    // Chains of fewer points give no run.
    int minChainPoints;
    // A nine-point window is bent from this squared midpoint deviation on.
    float bendLimit;
    // A window whose squared chord is at most this is bent too; below 0: no
    // such limit.
    float chordLimit;
    // Points a run must hold before it may be closed.
    int minRunPoints;

    static ChainTraceParams canny2a();
    static ChainTraceParams canny2c();
};

// Scans the start range row by row, left to right; every fresh pixel that
// meets the start rule is walked (followChain) and its chain split
// (splitStraightRuns). Adds direction bits to `marks`. The outermost rows
// and columns must be unmarked (the walk reads all eight neighbours of every
// pixel it visits): a marked one there is refused with a text before
// anything is traced.
ChainRuns traceEdgeChains(int32_t* marks, int width, int height, const ChainTraceParams& params);

// The walk from the fresh pixel (x, y): empties `chain` and fills it with the
// pixels in walk order. From each pixel the directions s + 1 .. s + 8 (mod 8)
// are tried, s = 1 at the start and the way back afterwards; the first
// neighbour that is marked and not yet entered in that direction is taken.
// The caller keeps the walk off the outermost rows and columns.
void followChain(int32_t* marks, int width, int x, int y, ChainPoints& chain);

// Appends the straight runs of `chain` to `runs`: a stretch of consecutive
// straight nine-point windows gives the four leading points of its first
// window, the centre of every window and the four points after the centre
// of the first bent window (or the chain's last four points).
void splitStraightRuns(const ChainPoints& chain, const ChainTraceParams& params, ChainRuns& runs);
