#pragma once

class sliceData;

// The pixel refinement (conventions of camRecord.h), only while correction is
// on: among the leading points of GlobRes (j with float(j) below float(count)
// inlierShare), each point with 8 or more neighbours closer than `radius`
// (slice units) moves its observation in each camera a tenth of the way from
// its residual (lens-corrected observation minus projection, single
// precision) towards the mean residual of the neighbours within 3.5 pixels
// of their mean, when more than 3 are; a move that would take the
// observation 3.5 pixels or more from the position first stored is not made.
// Prints "<n> countNeig", the number of points with 8 or more neighbours.
// Writes observations through reconData::observation; calling thread.
void refinePixels(sliceData& slice, float radius);
