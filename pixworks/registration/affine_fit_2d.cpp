#include "affine_fit_2d.h"

#include <cstddef>

#include "affine_fit.h"

void fitAffine2D(const std::vector<Point2f>& a, const std::vector<Point2f>& b, Matrix<float>& m) {
    estimateAffine(a, b, m);
}

void expandPointPairs(const std::vector<Point2f>& v, std::vector<Point2f>& out) {
    out.clear();
    const size_t pairs = v.size() / 2;
    out.reserve(3 * pairs);
    for (size_t i = 0; i < pairs; ++i) {
        const Point2f p = v[2 * i];
        const Point2f q = v[2 * i + 1];
        const Point2f c{((p.x + q.x) + (p.y - q.y)) * 0.5f, ((p.y + q.y) + (p.x - q.x)) * 0.5f};
        out.push_back(p);
        out.push_back(c);
        out.push_back(q);
    }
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
