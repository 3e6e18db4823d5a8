#pragma once

#include <cstdint>
#include <vector>

#include "CornerFeature.h"
#include "Matrix.h"

// The corner features of one pyramid level. The caller owns the record, sets
// width and height and sizes the five matrices to height x width before
// extractCornerFeatures fills them.
struct FeatureImage {
    Matrix<float> image;  // the level smoothed by a 3 x 3 mean
    Matrix<float> dx;     // Sobel derivatives of image (aperture 3)
    Matrix<float> dy;
    Matrix<float> score;  // FAST-9 scores of image, smoothed five times by a 3 x 3 mean
    Matrix<short> marks;  // score (truncated) at each emitted feature, else 0
    int32_t width = 0;
    int32_t height = 0;
    std::vector<CornerFeature> features;  // raster order of their pixels
};

// A local maximum of a score map, its position refined by the score-weighted
// mean offset over its disc.
struct FeatureCandidate {
    float score;
    float x;
    float y;
};

// Where the descriptions take their gradients: the derivative maps dx and
// dy of the feature image, or the same values formed from its image around
// each described pixel alone (dx and dy left as they were).
enum class PatchGradientSource { StoredMaps, FromImage };

// Sizes the five matrices of `fi` to height x width, zero-filled.
void sizeFeatureImage(FeatureImage& fi, int width, int height);

// Fills fi from the level src (src may be fi.image; a src without storage
// leaves image as it was): smoothing, derivatives, FAST-9 scores at
// `threshold`, candidates, at most width * perColumn features, descriptors.
// A level under 11 rows or columns gives none. Throws when a matrix of fi is
// not height x width. With `gradients` FromImage dx and dy are not filled;
// the features are the same.
void extractCornerFeatures(FeatureImage& fi, const Matrix<float>& src, int threshold,
                           int perColumn,
                           PatchGradientSource gradients = PatchGradientSource::StoredMaps);

// Candidates of a width x height score map, best first: in the centred disc
// of radius max(w / 2, h / 2) - 2 (strictly inside), 5 pixels from each
// border, a score above 1.1 that is the maximum of its 81-pixel disc
// (dc^2 + dr^2 <= 25; plateaus all pass; 1.1 itself fails), refined by 0.8 x the weighted mean
// offset. Sorted by (score, x', y') descending. Nothing under 11 x 11.
std::vector<FeatureCandidate> selectFeatureCandidates(const Matrix<float>& score, int width,
                                                      int height);

// Clears marks, then marks each candidate's rounded pixel with its truncated
// score, in list order, unless the pixel lies in the 5-pixel border or is
// already taken.
void markCandidates(Matrix<short>& marks, const std::vector<FeatureCandidate>& candidates,
                    int width, int height);

// Appends one feature per marked pixel of fi.marks, in raster order, from
// the patch (81-pixel disc) of fi.image and of fi.dx and fi.dy, or with
// `source` FromImage of the Sobel derivatives of fi.image there (the values
// fi.dx and fi.dy get from extractCornerFeatures).
void describeMarkedCorners(FeatureImage& fi,
                           PatchGradientSource source = PatchGradientSource::StoredMaps);
