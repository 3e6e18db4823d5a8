/*
 * Applies float matrices to single points or lists of points. Each public function checks the
 * shape once through require_shape; the reads at fixed offsets that follow, in the helpers or
 * inline, rely on that check. The list versions check before their loop, so a wrong matrix is
 * refused even for an empty list.
 */
#include "point_mapping.h"

namespace {

void require_shape(const Matrix<float>& M, int cols, const char* message) {
    if (!M.isValid() || M.cols != cols || M.rows < 3) throw message;
}

// Callers have checked the shape.
Point2f map_homography(const float* h, const Point2f& p) {
    const float w = (p.x * h[6] + p.y * h[7]) + h[8];
    const float s = 1.0f / w;
    return Point2f{((h[0] * p.x + h[1] * p.y) + h[2]) * s, ((h[3] * p.x + h[4] * p.y) + h[5]) * s};
}

Point3f map_linear(const float* h, const Point3f& p) {
    // Float addition rounds at each step, so regrouping these terms can change the last bits of a
    // result.
    return Point3f{(h[1] * p.y + h[0] * p.x) + h[2] * p.z, (h[4] * p.y + h[3] * p.x) + h[5] * p.z,
                   (h[7] * p.y + h[6] * p.x) + h[8] * p.z};
}

}  // namespace

Point2f applyHomography(const Matrix<float>& H, const Point2f& p) {
    require_shape(H, 3, "applyHomography: needs a 3 x 3 matrix");
    return map_homography(H.data, p);
}

std::vector<Point2f> applyHomographyToPoints(const Matrix<float>& H,
                                             const std::vector<Point2f>& points) {
    require_shape(H, 3, "applyHomographyToPoints: needs a 3 x 3 matrix");
    std::vector<Point2f> mapped(points);
    // The helper builds a complete new point before the assignment, so x is not overwritten while
    // y still needs it.
    for (Point2f& p : mapped) p = map_homography(H.data, p);
    return mapped;
}

Point3f rotatePointF(const Matrix<float>& M, const Point3f& p) {
    require_shape(M, 3, "rotatePointF: needs a 3 x 3 matrix");
    return map_linear(M.data, p);
}

std::vector<Point3f> rotatePointsF(const Matrix<float>& M, const std::vector<Point3f>& points) {
    require_shape(M, 3, "rotatePointsF: needs a 3 x 3 matrix");
    std::vector<Point3f> mapped(points);
    for (Point3f& p : mapped) p = map_linear(M.data, p);
    return mapped;
}

Point3f transformPointF(const Matrix<float>& M, const Point3f& p) {
    require_shape(M, 4, "transformPointF: needs a matrix of four columns and at least three rows");
    const float* m = M.data;
    // Rows are four floats apart, so the translation sits at offsets 3, 7 and 11.
    return Point3f{((m[0] * p.x + m[1] * p.y) + m[3]) + m[2] * p.z,
                   ((m[4] * p.x + m[5] * p.y) + m[7]) + m[6] * p.z,
                   ((m[8] * p.x + m[9] * p.y) + m[11]) + m[10] * p.z};
}
