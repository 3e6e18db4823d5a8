#pragma once

#include <cstdint>

#include "edge_chains.h"

// Draws the runs into a frame of width x height 16-bit samples (row-major),
// run by run in list order: every point becomes 0x00FF; then the first and
// the last point of the run each mark a pixel pair of 0xFFFF, at the point's
// index with its lowest bit cleared and the index after it. A later run
// overwrites an earlier one where they meet. Points come from the tracer,
// inside the frame; one outside is a broken invariant.
void drawChainRuns(const ChainRuns& runs, uint16_t* samples, int width, int height);
