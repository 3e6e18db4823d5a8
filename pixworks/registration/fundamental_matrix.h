#pragma once

#include <vector>

#include "Matrix.h"
#include "draw_source.h"
#include "vectors.h"

// The fundamental matrix of two lists of corresponding points, pair i being
// (p1[i], p2[i]): 3 x 3 row-major F with (x2, y2, 1) F (x1, y1, 1)^T = 0; the
// epipolar line of a first-list point in the second image is
// l = F (x1, y1, 1)^T. The length of p1 counts; a p2 shorter than p1 is
// refused with a text naming the routine. Degenerate data (all points in one
// place, fewer than eight pairs in general position) give non-finite or
// meaningless numbers, not failures. No rank-2 step is taken: det F is in
// general not zero. No state, no locks.

// Throws "<routine>: the second list holds ..." when p2 is shorter than p1.
void requireSecondListCovers(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, const char* routine);

// Moves the centroid of `points` to the origin and scales them so that their
// mean distance from it is sqrt(2); T (3 x 3) maps each input point onto its
// normalised point: T00 = T11 = s, T02 = -s mx, T12 = -s my, T22 = 1. An empty
// list gives NaN in T00, T02, T11 and T12.
void hartleyNormalize(std::vector<Point2f>& points, Matrix<double>& T);

// A becomes 9 x n (n = p1.size()): column i holds x2 x1, x2 y1, x2, y2 x1,
// y2 y1, y2, x1, y1, 1 of pair i, products formed in float; a column dotted
// with the entries of F in row order is the pair's epipolar constraint.
void fundamentalDesignMatrix(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2,
                             Matrix<double>& A);

// Normalised eight-point estimate: both lists normalised (copies; p2 as a
// whole), the null vector of the stacked constraints (solveHomogeneous of
// D^T D), denormalised F = T2^T F^ T1 and scaled to unit Frobenius norm, the
// sign as the null vector gives it. Returns 0.
int estimateFundamental(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2,
                        Matrix<double>& F);

// The epipoles of a 3 x 3 F: e0 with the first two rows of F (e0, 1)^T zero
// (first image), e1 with the first two columns of (e1, 1) F zero (second
// image). A singular upper-left 2 x 2 block gives non-finite epipoles.
void computeEpipoles(const Matrix<float>& F, Point2f& e0, Point2f& e1);

// Pairs tested by the random-sampling search for n pairs: all of them below
// 400, else max(400, n / 4).
int fundamentalTestSize(int n);

// The best candidate of the random-sampling search.
struct FundamentalSearch {
    int maxTestSize = 0;   // pairs of the test subset
    float minError = 0;    // its mean truncated epipolar distance
    int cntOkOpt = 0;      // test pairs closer than RDIST to their lines
    Matrix<float> c33min;  // the candidate; zeros when none beat the start value
};

// 100 candidates, each estimated from 32 pairs drawn with replacement from a
// shuffled test subset, scored by the mean over the subset of the distances
// of the second points from their epipolar lines, a distance at or above
// RDIST counting RDIST and a pair whose line has l0 = l1 = 0 counting
// nothing. Draws come from `draw`. Requires at least one pair.
FundamentalSearch searchFundamental(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2,
                                    float RDIST, const DrawSource& draw);

// The search, its statistics printed to standard output: minError, RDIST,
// the fraction of test pairs within RDIST, c33min (printMatrix), both
// epipoles and det(c33min). An empty p1 returns at once without output.
void ransacFundamental(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, float RDIST,
                       const DrawSource& draw = cLibraryDraws());
