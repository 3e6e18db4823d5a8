#pragma once

#include <vector>

#include "vectors.h"

class ReconRandom;

// The dominant-plane search of dominant_plane.h as a picture of a point
// cloud, for inspection; nothing in a run calls it. The two output lists
// (positions and colours, red, green, blue in 0 .. 255) are appended to in
// step, never cleared. Draws from `random`; prints on standard output.

// For 100 points or more and 20 accepted triangles or more: each
// orientation bin counted above `threshold` as two points 5 units either
// side of (0, 0, 16) along its direction; every point of the working copy,
// red (255, 0, 0) within 0.5 of the peak height d of the 1/8-unit height
// histogram along the normal N, else green; the 512 heights as a line
// through (0, 0, 16) along N coloured by their counts. Prints the three
// histogram maxima (" xy.max()", " xz.max()", " yz.max()") and the
// "ransac6h" timer line. Returns N (largest component positive), or
// (0, 0, 0) with nothing appended (and no print below 100 points).
Point3d ransac6h(ReconRandom& random, const std::vector<Point3d>& points, double threshold,
                 std::vector<Point3d>& positions, std::vector<Point3d>& colours);

// ransac6h with the threshold 1 on the entries of norm below 1000, timed as
// "ransac6" (its line printed in any case).
void ransac6(ReconRandom& random, const std::vector<Point3d>& points,
             std::vector<Point3d>& positions, std::vector<Point3d>& colours);
