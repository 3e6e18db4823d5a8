/*
 * Fits linear, affine and planar maps between paired point lists and scores them by their mean
 * squared residual. The linear forms sum their normal matrices here and share one solving step,
 * while the affine forms pass the lists on to estimateAffine3D and estimateAffine. An error form
 * fits first, then maps the source list with the fresh M and compares it with the target, so its
 * result describes the M handed back.
 */
#include "least_squares_fits.h"

#include <iomanip>

#include "ConsoleLine.h"
#include "affine_fit.h"
#include "check_argument.h"
#include "matrix_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"

namespace {

// The size line of the planar fits; true when the lengths agree.
bool planarSizesAgree(const std::vector<Point3d>& a, const std::vector<Point3d>& b) {
    if (a.size() == b.size()) return true;
    ConsoleLine() << std::setw(15) << "a.size()!=b.size()"
                  << " \"a.size()!=b.size()\"\n";
    return false;
}

// M := B * A^-1, taken over only when the product is non-empty.
void solveNormalEquations(const Matrix<double>& A, const Matrix<double>& B, Matrix<double>& M) {
    const Matrix<double> product = multiply(Matrix<double>(B), inverse(Matrix<double>(A)));
    if (product.isValid()) M = product;
}

double meanSquaredDistance(const std::vector<Point3d>& mapped, const std::vector<Point3d>& b,
                           bool withZ) {
    double sum = 0.0;
    // b is indexed by the size of mapped, so the callers settle that the lengths agree before they
    // get here.
    for (size_t i = 0; i < mapped.size(); ++i) {
        const double dx = mapped[i].x - b[i].x, dy = mapped[i].y - b[i].y;
        sum += dx * dx + dy * dy;
        if (withZ) {
            const double dz = mapped[i].z - b[i].z;
            sum += dz * dz;
        }
    }
    return sum / static_cast<double>(static_cast<int>(mapped.size()));
}

}  // namespace

void fitLinear3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b, Matrix<double>& M) {
    checkArgument(a.size() == b.size(), "fitLinear3D: lists differ in length");
    Matrix<double> A(3, 3), B(3, 3);
    for (size_t i = 0; i < a.size(); ++i) {
        const double p[3] = {a[i].x, a[i].y, a[i].z};
        const double q[3] = {b[i].x, b[i].y, b[i].z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Setting the derivative of the squared residual to zero gives M A = B with A the
                // sum of a a^T and B the sum of b a^T. The pair a = (1, 2, 3), b = (2, 4, 6) adds
                // 2 to A(0, 1) and 4 to B(0, 1). The sums rely on a new Matrix starting at zero.
                A.at(r, c) += p[r] * p[c];
                B.at(r, c) += q[r] * p[c];
            }
    }
    solveNormalEquations(A, B, M);
}

double fitLinear3DError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                        Matrix<double>& M) {
    fitLinear3D(a, b, M);
    // The fit does not constrain M to a rotation; rotatePoints serves here because a 3 x 3 map has
    // no translation part.
    return meanSquaredDistance(rotatePoints(M, a), b, true);
}

void fitAffine3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b, Matrix<double>& M) {
    checkArgument(a.size() == b.size(), "fitAffine3D: lists differ in length");
    estimateAffine3D(a, b, M);
}

double fitAffine3DError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                        Matrix<double>& M) {
    fitAffine3D(a, b, M);
    return meanSquaredDistance(transformPoints(M, a), b, true);
}

void fitPlanarAffine(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                     Matrix<double>& M) {
    // The size line is written while this argument is evaluated, so it comes out before the throw.
    checkArgument(planarSizesAgree(a, b), "fitPlanarAffine: lists differ in length");
    estimateAffine(a, b, M);
}

double fitPlanarAffineError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                            Matrix<double>& M) {
    fitPlanarAffine(a, b, M);
    // The fit took the third source coordinate as 1, so this equals the residual it minimised when
    // the points carry z = 1.
    return meanSquaredDistance(rotatePoints(M, a), b, false);
}

double fitPlanarLinearError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                            Matrix<double>& M) {
    // A mean of squares cannot be negative, so callers can tell -1 from a real result; this form
    // does not throw for unequal lengths.
    if (!planarSizesAgree(a, b)) return -1.0;
    Matrix<double> A(2, 2), B(2, 2);
    for (size_t i = 0; i < a.size(); ++i) {
        const double p[2] = {a[i].x, a[i].y};
        const double q[2] = {b[i].x, b[i].y};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                A.at(r, c) += p[r] * p[c];
                B.at(r, c) += q[r] * p[c];
            }
    }
    solveNormalEquations(A, B, M);
    // Differences in z count here although the fit never read z, so they can only raise the
    // result.
    return meanSquaredDistance(mapPointsHomography(linear2DToHomogeneous(M), a), b, true);
}
