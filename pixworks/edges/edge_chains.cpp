/*
 * Turns a buffer of marked pixels into straight runs of points. The scan looks for fresh pixels,
 * walks from each accepted one into a reused chain, and cuts that chain into runs before going on.
 * The mark buffer is the shared state: direction bits left by one walk stop later walks from
 * repeating its steps and stop the scan from starting at the pixels it entered.
 */
#include "edge_chains.h"

#include <cstddef>

#include "err.h"

namespace {

// Entries d and d + 4 must stay exact opposites, because the walk finds its way back by adding 4
// to the direction.
constexpr int kStepX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kStepY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Needs width and height of at least 1, which traceEdgeChains ensures by returning early.
bool borderUnmarked(const int32_t* marks, int width, int height) {
    const int64_t last = int64_t{height - 1} * width;
    for (int x = 0; x < width; ++x) {
        if ((marks[x] | marks[last + x]) & kMarkedPixel) return false;
    }
    for (int y = 0; y < height; ++y) {
        const int64_t row = int64_t{y} * width;
        if ((marks[row] | marks[row + width - 1]) & kMarkedPixel) return false;
    }
    return true;
}

void appendPoints(ChainPoints& to, const ChainPoints& from, size_t first, size_t count) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
              from.begin() + static_cast<std::ptrdiff_t>(first + count));
}

}  // namespace

// The run minimum counts the four leading points: 13 means nine straight windows, and the four
// closing points make 17, the shortest chain accepted. The negative chord limit switches that test
// off.
ChainTraceParams ChainTraceParams::canny2a() { return {1, false, 17, 1.6200807f, -1.0f, 13}; }

ChainTraceParams ChainTraceParams::canny2c() { return {3, true, 13, 0.72003591f, 32.0f, 9}; }

// Each step sets a bit that was clear, so the walk must end. Pixels can recur: two lone neighbours
// A and B give the chain A, B, A. The start gets no bit unless a step enters it.
void followChain(int32_t* marks, int width, int x, int y, ChainPoints& chain) {
    chain.clear();
    chain.push_back({static_cast<float>(x), static_cast<float>(y)});
    int64_t offset[8];
    for (int d = 0; d < 8; ++d) offset[d] = kStepY[d] * int64_t{width} + kStepX[d];
    int64_t at = int64_t{y} * width + x;
    int s = 1;
    for (;;) {
        // Bit d: neighbour d is marked and not yet entered in direction d.
        unsigned open = 0;
        for (int d = 0; d < 8; ++d) {
            const int32_t entry = marks[at + offset[d]];
            open |= static_cast<unsigned>((entry & kMarkedPixel) != 0 && (entry & (1 << d)) == 0)
                    << d;
        }
        // The first open direction of s + 1, s + 2, ..., s + 8 (mod 8).
        const int first = (s + 1) & 7;
        // Rotates the 8-bit mask so that the lowest set bit is the first choice. With first = 2
        // and directions 0 and 3 open, 0x09 becomes 0x42; its lowest bit is 1, so direction 3 is
        // taken.
        const unsigned turned = ((open >> first) | (open << (8 - first))) & 0xFFu;
        // This exit also keeps zero from __builtin_ctz, whose result is undefined for it.
        if (turned == 0) return;
        const int taken = (first + __builtin_ctz(turned)) & 7;
        x += kStepX[taken];
        y += kStepY[taken];
        at += offset[taken];
        marks[at] |= 1 << taken;
        chain.push_back({static_cast<float>(x), static_cast<float>(y)});
        // The search resumes just clockwise of the way back, which is itself tried last, so a dead
        // end makes the walk turn round.
        s = (taken + 4) & 7;
    }
}

void splitStraightRuns(const ChainPoints& chain, const ChainTraceParams& params, ChainRuns& runs) {
    const size_t n = chain.size();
    if (n < static_cast<size_t>(params.minChainPoints)) return;
    const size_t minRun = static_cast<size_t>(params.minRunPoints);
    ChainPoints run;
    // Written as i + 8 < n because n - 8 would wrap around for short chains, size_t being
    // unsigned.
    for (size_t i = 0; i + 8 < n; ++i) {
        const ChainPoint& first = chain[i];
        const ChainPoint& last = chain[i + 8];
        const ChainPoint& centre = chain[i + 4];
        // Distance from the chord's midpoint to the middle point: offsets of 1 and 0.5 give 1.25,
        // straight for canny2a but bent for canny2c.
        const float ex = (first.x + last.x) * 0.5f - centre.x;
        const float ey = (first.y + last.y) * 0.5f - centre.y;
        bool straight = ex * ex + ey * ey < params.bendLimit;
        if (params.chordLimit >= 0.0f) {
            const float cx = first.x - last.x, cy = first.y - last.y;
            straight = straight && cx * cx + cy * cy > params.chordLimit;
        }
        if (straight) {
            if (run.empty()) appendPoints(run, chain, i, 4);
            run.push_back(centre);
            continue;
        }
        // A run that is too short is dropped by the clear below. Index i + 8 is still inside the
        // chain here.
        if (run.size() >= minRun) {
            appendPoints(run, chain, i + 5, 4);
            runs.push_back(run);
        }
        run.clear();
    }
    // Closes a run still open at the chain's end. The last window's centre is chain[n - 5], so the
    // last four points follow it directly.
    if (run.size() >= minRun) {
        appendPoints(run, chain, n - 4, 4);
        runs.push_back(std::move(run));
    }
}

ChainRuns traceEdgeChains(int32_t* marks, int width, int height, const ChainTraceParams& params) {
    ChainRuns runs;
    if (width <= 0 || height <= 0) return runs;
    if (!borderUnmarked(marks, width, height))
        err("%s", "traceEdgeChains: a pixel of the outermost rows or columns is marked");
    const int m = params.scanMargin;
    ChainPoints chain;
    for (int y = m; y <= height - 1 - m; ++y) {
        const int64_t row = int64_t{y} * width;
        // The walks read the row below before the scan reaches it: ask for
        // it now, one cache line at a time.
        for (int x = 0; x < width; x += 16) __builtin_prefetch(marks + row + width + x);
        const int last = width - 1 - m;
        for (int x = m; x <= last; ++x) {
            // Compares the whole entry, not just the mark bit: a pixel entered in direction 3
            // holds 264 and starts no walk.
            if (marks[row + x] != kMarkedPixel) continue;
            // In a row of three fresh pixels with nothing fresh to their right, only the rightmost
            // qualifies.
            if (params.startBesideNonFresh && marks[row + x + 1] == kMarkedPixel) continue;
            followChain(marks, width, x, y, chain);
            splitStraightRuns(chain, params, runs);
        }
    }
    return runs;
}
