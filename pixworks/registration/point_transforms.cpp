/*
 * Applies a 3-column matrix to each point, reading its block as contiguous rows, so element (r, c)
 * is e[3r + c]. Both functions check the shape first, since these indices are fixed.
 */
#include "point_transforms.h"

std::vector<Point2f> transformPoints(const Matrix<float>& m, const std::vector<Point2f>& p) {
    if (!m.data || m.cols != 3 || m.rows < 2)
        throw "transformPoints: the matrix must have 3 columns and at least 2 rows";
    const float* e = m.data;
    std::vector<Point2f> out;
    out.reserve(p.size());
    for (const Point2f& q : p)
        out.push_back(Point2f{e[0] * q.x + e[1] * q.y + e[2], e[3] * q.x + e[4] * q.y + e[5]});
    return out;
}

std::vector<Point3f> transformPointsHomogeneous(const Matrix<float>& m,
                                                const std::vector<Point2f>& p) {
    if (!m.data || m.cols != 3 || m.rows != 3)
        throw "transformPointsHomogeneous: the matrix must be 3 x 3";
    const float* e = m.data;
    std::vector<Point3f> out;
    out.reserve(p.size());
    // w is kept as the third component; a bottom row of (0, 0, 1) makes it 1 for finite points.
    for (const Point2f& q : p)
        out.push_back(Point3f{e[0] * q.x + e[1] * q.y + e[2], e[3] * q.x + e[4] * q.y + e[5],
                              e[6] * q.x + e[7] * q.y + e[8]});
    return out;
}
