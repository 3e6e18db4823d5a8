#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Canny5EdgeRecord.h"
#include "Matrix.h"
#include "vectors.h"

// The translation (level pixels, both sets taken about the level centre)
// that carries `previousPoints`, rotated by `rotation` radians about the
// centre of `level`, onto the points of `level`. Up to 300 current points,
// nearest first, of the disc of `radius` about (centreX - xShift, centreY)
// vote with each previous point of similar strength (16 strength bins, the
// neighbouring bins searched) for their translation, weighted by
// 1 / (descriptor distance + 0.001), into a (2h)^2 accumulator
// (h = int(radius + 4)) smoothed three times; its first highest cell in the
// disc of `radius` is the peak (0, 0 when nothing voted). The pairs within
// 2.5 pixels of the peak refine it by their mean residual (the peak itself
// when there are none), and `fit` becomes fitAffineTrimmed of their current
// onto their previous positions; `count` their number.
std::pair<float, float> voteTranslation(const Canny5Level& level, float rotation,
                                        const std::vector<Canny5Point>& previousPoints,
                                        float radius, Matrix<float>& fit, int32_t& count,
                                        int32_t xShift);

// fit := the least-squares affine transform (estimateAffine, float) of
// `from` onto `to`, refitted on the int(0.95 N) pairs (N the number of pairs;
// one fewer for N up to 20) with the smallest residuals under the first
// fit, equal residuals by index. Lists of different length throw the text of
// estimateAffine.
void fitAffineTrimmed(const std::vector<Point2f>& from, const std::vector<Point2f>& to,
                      Matrix<float>& fit);
