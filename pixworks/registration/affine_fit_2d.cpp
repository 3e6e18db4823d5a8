/*
 * Fits an affine transform to point lists, either directly or after each two consecutive points
 * are expanded to three.
 */
#include "affine_fit_2d.h"

#include <cstddef>

#include "affine_fit.h"

void fitAffine2D(const std::vector<Point2f>& a, const std::vector<Point2f>& b, Matrix<float>& m) {
    estimateAffine(a, b, m);
}

void expandPointPairs(const std::vector<Point2f>& v, std::vector<Point2f>& out) {
    // An odd last point is dropped: 5 points make 2 pairs and 6 outputs. out must not be v itself,
    // as writing a triple would overwrite points not yet read.
    const size_t pairs = v.size() / 2;
    out.resize(3 * pairs);
    for (size_t i = 0; i < pairs; ++i) expandPointPair(v[2 * i], v[2 * i + 1], &out[3 * i]);
}

std::vector<Point2f> expandPointPairs(const std::vector<Point2f>& v) {
    std::vector<Point2f> out;
    expandPointPairs(v, out);
    return out;
}

void fitAffinePairs(const std::vector<Point2f>& a, const std::vector<Point2f>& b,
                    Matrix<float>& m) {
    fitAffine2D(expandPointPairs(a), expandPointPairs(b), m);
}
