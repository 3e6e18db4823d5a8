#pragma once

#include "Canny5EdgeRecord.h"

// The bin of gradient (gx, gy): the nearest integer to atan2(gy, gx) 128 / pi
// (in float), modulo 128; 0 for the angles 0 and pi, 64 for pi / 2.
int orientationBin(float gx, float gy);

// Builds the histogram of `level` from its derivatives (rows x cols): votes
// of the pixels 3 or more from the border inside the centred disc
// u^2 + v^2 < 0.2 rows^2, clearing dx and dy of the others; two passes of a
// circular 3-tap mean; peakBin (first largest bin), the scaling to 1 and
// peakAngle.
void buildOrientationHistogram(Canny5Level& level, int rows, int cols);
