/*
 * Edits a transform by replacing its columns with combinations of its columns, which is what
 * multiplying on the right means in this layout. Both rotation entry points end in one shared
 * multiply and differ only in how they obtain cosine and sine.
 */
#include "column_major_transform.h"

#include <cmath>

namespace {

// Row-major R[3 r + c] of the rotation with cosine c and sine s about k.
void rotationElements(double c, double s, const Point3d& k, double R[9]) {
    const double t = 1 - c;
    R[0] = k.x * k.x * t + c;
    R[1] = k.x * k.y * t - k.z * s;
    R[2] = k.x * k.z * t + k.y * s;
    R[3] = k.x * k.y * t + k.z * s;
    R[4] = k.y * k.y * t + c;
    R[5] = k.y * k.z * t - k.x * s;
    R[6] = k.x * k.z * t - k.y * s;
    R[7] = k.y * k.z * t + k.x * s;
    R[8] = k.z * k.z * t + c;
}

void postMultiplyRotation(double M[16], double c, double s, const Point3d& axis) {
    double R[9];
    rotationElements(c, s, axis, R);
    // Each new column reads all three old ones, so the products wait in a scratch array; written
    // straight into M they would feed new values into later columns. The translation column is not
    // touched.
    double columns[12];
    for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 4; ++r)
            columns[4 * j + r] = R[j] * M[r] + R[3 + j] * M[4 + r] + R[6 + j] * M[8 + r];
    for (int i = 0; i < 12; ++i) M[i] = columns[i];
}

}  // namespace

void rotateColumnMajor(double M[16], double angle, const Point3d& axis) {
    const float a = static_cast<float>(angle);
    postMultiplyRotation(M, std::cos(a), std::sin(a), axis);
}

void rotateColumnMajorCos(double M[16], double cosAngle, const Point3d& axis) {
    // The root is never negative, so this form turns by 0 to pi only; a turn the other way needs
    // the opposite axis.
    postMultiplyRotation(M, cosAngle, std::sqrt(1 - cosAngle * cosAngle), axis);
}

void translateColumnMajor(double M[16], const Point3d& t) {
    for (int r = 0; r < 4; ++r) M[12 + r] += t.x * M[r] + t.y * M[4 + r] + t.z * M[8 + r];
}

Point3d rotateAboutAxis(const Point3d& v, double c, double s, const Point3d& axis) {
    double R[9];
    rotationElements(c, s, axis, R);
    return Point3d{R[0] * v.x + R[1] * v.y + R[2] * v.z, R[3] * v.x + R[4] * v.y + R[5] * v.z,
                   R[6] * v.x + R[7] * v.y + R[8] * v.z};
}
