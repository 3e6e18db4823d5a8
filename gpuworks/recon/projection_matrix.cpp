/*
 * Builds a perspective matrix and multiplies a translation of the normalised coordinates onto its
 * left.
 */
#include "projection_matrix.h"

#include <cmath>

#include "matrix_algebra.h"
#include "transform_compose.h"

Matrix<double> projectionMatrix(const pointCloudResult& model, float far) {
    // The factor is pi / 360, so t is the tangent of the half angle: 90 degrees gives t = 1.
    const double t = std::tan(model.DF_ANGLE * 0.008726646259971648);
    const float a = static_cast<float>(model.W) / static_cast<float>(model.H);
    Matrix<double> P = identityMatrix(4);
    P.at(0, 0) = (1.0 / t) / a;
    P.at(1, 1) = 1.0 / t;
    const float nearPlane = 0.1f, twiceNear = 0.2f;
    P.at(2, 2) = (nearPlane + far) / (nearPlane - far);
    P.at(2, 3) = (far * twiceNear) / (nearPlane - far);
    P.at(3, 2) = -1.0;
    P.at(3, 3) = 0.0;
    Matrix<double> S = identityMatrix(4);
    // S adds this times w, which the divide by w undoes, so the shift is the same at every depth;
    // a centre at W / 2 gives 0.
    S.at(0, 3) = (model.center.x + model.center.x) / static_cast<float>(model.W) - 1.0f;
    S.at(1, 3) = (model.center.y + model.center.y) / static_cast<float>(model.H) - 1.0f;
    return multiply(S, P);
}
