#pragma once

#include <vector>

#include "vectors.h"

// Robust camera centre from tracks with known world positions and their
// observations in one camera.
//
// points[i] is observed at imagePoints[i] (pixels); the viewing ray of an
// observation (x, y) in camera coordinates is ((x - cx) sx, (y - cy) sy, -1),
// scale being (sx, sy) and centre the principal point (cx, cy). The lists are
// cut into consecutive triples (3i, 3i + 1, 3i + 2); points past the last
// triple are not read. Each triple gives up to four centres by solveP3P,
// scored by how well the angles from the centre to the points of a sample of
// triples agree with the angles measured in the image. imagePoints must hold
// at least three entries per triple, else a text naming the function is
// thrown. A rejected (non-finite) centre writes the diagnostic line "NAN!!!".
// Reentrant: calls run on several threads at once.

// Triples: (n - 2) / 3. Each triple's best centre with a score in (0, 1e15)
// enters a list; with 4 or more, the result is averageBestCandidates of it,
// else the best single centre. *bestScore receives the best triple's score;
// without any candidate the result is (0, 0, 0) and *bestScore 1e16.
Point3d robustCameraCenterP3P(const std::vector<Point3d>& points,
                              const std::vector<Point2f>& imagePoints, Point2f scale,
                              Point2f centre, double* bestScore);

// Triples n / 3 - 1, single-precision bearings, a handedness penalty in the
// score, no cap on a triple's term; with 3 or more records the best of them
// re-scored on every triple wins and *bestScore is its full score.
Point3d robustCameraCenterBestP3P(const std::vector<Point3d>& points,
                                  const std::vector<Point2f>& imagePoints, Point2f scale,
                                  Point2f centre, double* bestScore);

// As robustCameraCenterP3P up to the list; with 3 or more records the best
// ones are re-scored on every triple and the result is the weighted mean of
// weightedCandidateMean over those with a positive normal full score (the
// lowest full score's centre when none has); *bestScore is the lowest full
// score.
Point3d robustCameraCenterWeightedP3P(const std::vector<Point3d>& points,
                                      const std::vector<Point2f>& imagePoints, Point2f scale,
                                      Point2f centre, double* bestScore);
