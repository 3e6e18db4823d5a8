#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CornerFeature.h"
#include "Matrix.h"
#include "draw_source.h"
#include "vectors.h"

// Matches the corner features of two frames and estimates the 2D affine
// transform between them. The owner sets width, height, RDIST and cellSize,
// calls estimate and reads the results; every call recomputes all results
// from the two lists and the settings. Transforms are 3 x 3 row-major float
// matrices acting on column vectors (x, y, 1). Lists: a is the first list,
// b the second; b2a maps positions of b onto positions of a.
//
// No static state of its own: one owner thread uses an estimator at a time.
// The consensus search takes its draws from `draw` (the C library's rand()
// unless the owner gives it another source).
struct RobustEstimator {
    // Results of estimate.
    std::vector<int32_t> matches;  // per feature of a: index of its mutual match in b, or -1
    Matrix<float> b2a;             // the coarse-stage transform, b onto a
    std::vector<Point2f> points0;  // positions in a of the matched features, ascending index
    std::vector<Point2f> points1;  // positions of their partners in b, same order
    int32_t matchCount = 0;        // number of mutual matches

    // Settings, filled by the owner.
    int32_t width = 0;     // frame width in pixels
    int32_t height = 0;    // frame height in pixels
    int32_t RDIST = 0;     // inlier radius in pixels; scales the largest accepted fine cost
    int32_t cellSize = 0;  // cell edge of the fine-matching grid in pixels

    DrawSource draw = cLibraryDraws();
    // Called, when set, with the point lists (a side, b side) just before
    // they go to the consensus search.
    std::function<void(const std::vector<Point2f>&, const std::vector<Point2f>&)> onConsensusInput;

    // Coarse stage from the identity, then the mutual fine matching with its
    // result. width, height or cellSize below 1 throws a text naming the
    // setting before anything is written.
    void estimate(const std::vector<CornerFeature>& a, const std::vector<CornerFeature>& b);

    // The coarse stage of estimate alone: the same b2a, the same draws and
    // the same settings checks; no fine matching (matches, points0 and
    // points1 left empty, matchCount 0).
    void estimateTransform(const std::vector<CornerFeature>& a,
                           const std::vector<CornerFeature>& b);

    // Coarse stage: descriptor partners within searchRadius of the positions
    // of b mapped by the start transform T, for the features of a closer
    // than 2 range to centre; best pairs to ransacAffine. T becomes the
    // fitted b onto a transform, or the identity when the threshold, doubled
    // after each attempt short of pairs, goes above 4 (or is not positive).
    void matchFeatures(const std::vector<CornerFeature>& a, const std::vector<CornerFeature>& b,
                       Matrix<float>& T, Point2f centre, float range, float searchRadius,
                       float threshold);

    // Random-sample consensus over the correspondences a[k] <-> b[k]: m
    // becomes the least-squares fit, over the inliers (closer than RDIST)
    // of the best hypothesis, mapping b onto a (second list onto first). The
    // identity when there is no pair, no accepted hypothesis or no inlier.
    // Lists of different length throw "a.size()!=b.size()".
    void ransacAffine(const std::vector<Point2f>& a, const std::vector<Point2f>& b,
                      Matrix<float>& m);

    // Diagnostic: the coarse stage twice (the second with half RDIST, a
    // narrower search and a wider threshold), printing RDIST, the size of a
    // and the second transform. Leaves every field as it was.
    void estimateTwoPass(const std::vector<CornerFeature>& a, const std::vector<CornerFeature>& b);

private:
    // Checks the settings, empties matches, and sets b2a from the identity.
    void coarseStage(const std::vector<CornerFeature>& a, const std::vector<CornerFeature>& b);
};
