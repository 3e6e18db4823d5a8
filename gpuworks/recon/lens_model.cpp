/*
 * Moves image points by a radial polynomial about the principal point and derives the camera
 * scales and intrinsic matrix from the model. distortPoint uses the forward coefficients,
 * correctPoint the inverse ones, which inverseCalibration fits on demand when the recompute flag
 * is set. Both work in radii divided by the correction scale, so updateIntrinsics has to run
 * before them and a changed scale makes the old coefficients mean something else.
 */
#include "lens_model.h"

#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "svd_solvers.h"
#include "trace_line.h"

namespace {

constexpr double kHalfDegree = 0.008726646259971648;  // pi / 360

// Strict, and false for NaN, so NaN coefficients do not pass for zero ones.
bool allBelow(const LensCoefficients& k, double bound) {
    return std::fabs(k.K0) < bound && std::fabs(k.K1) < bound && std::fabs(k.K2) < bound;
}

}  // namespace

Point2f applyLensCorrection(double c0, double c1, double c2, Point2f p) {
    const pointCloudResult& model = *cloudResults;
    const float S = static_cast<float>(model.correctionScale);
    const float s = static_cast<float>(model.correctionScale_inv);
    const float cx = model.center.x, cy = model.center.y;
    const float dx = (p.x - cx) * s;
    const float dy = (p.y - cy) * s;
    const double r2 = static_cast<double>(dx * dx + dy * dy);
    // Horner form in r2. With c0 = 0.1, the others 0 and a normalised radius of 1, g is 1.1 and
    // the point moves outwards by a tenth of its distance from the centre.
    const float g = static_cast<float>(((c2 * r2 + c1) * r2 + c0) * r2 + 1.0);
    return Point2f{dx * S * g + cx, dy * S * g + cy};
}

Point2f applyLensCorrection(const LensCoefficients& k, Point2f p) {
    return applyLensCorrection(k.K0, k.K1, k.K2, p);
}

Point2f distortPoint(Point2f p) {
    if (!cloudResults->correctionOn) return p;
    return applyLensCorrection(cloudResults->correction, p);
}

Point2f correctPoint(Point2f p) {
    pointCloudResult& model = *cloudResults;
    if (!model.correctionOn) return p;
    if (model.recomputeInverse.load()) {
        // Several threads can see the flag set and queue here. inverseCalibration tests it again
        // under the lock, so the first one fits and the rest return at once.
        std::lock_guard<std::mutex> hold(model.inverseFitLock);
        inverseCalibration(model);
    }
    return applyLensCorrection(model.corr0, model.corr1, model.corr2, p);
}

void inverseCalibration(pointCloudResult& model) {
    if (!model.recomputeInverse.load()) return;
    const double s = model.correctionScale_inv;
    const double K0 = model.correction.K0, K1 = model.correction.K1;
    trace_text("go inverse calibration");
    traceValue(s, " scaleFactor");
    traceValue(K0, " cloudResults->correction.K0");
    traceValue(K1, " cloudResults->correction.K1");

    const float cx = model.center.x, cy = model.center.y;
    // One sample per whole pixel of radius, out to the distance between the image origin and the
    // principal point.
    const int NUM = static_cast<int>(std::sqrt(static_cast<double>(cx * cx + cy * cy)));
    double A[16] = {};
    for (int i = 0; i < NUM; ++i) {
        const double r = i * s;
        const double r2 = r * r, r4 = r2 * r2;
        const double rd = (K0 * r2 + K1 * r4 + 1.0) * r;
        const double rd2 = rd * rd;
        // Undoing the distortion means rd + C0 rd^3 + C1 rd^5 + C2 rd^7 = r, so this row times (1,
        // C0, C1, C2) should be 0. For r = 1 and K0 = 0.01, rd is 1.01 and the first entry 0.01. A
        // sums the products of the rows, the normal matrix of the fit.
        const double a[4] = {rd - r, rd2 * rd, rd2 * rd2 * rd, rd2 * rd2 * rd2 * rd};
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) A[4 * j + k] += a[j] * a[k];
    }
    double C0 = 0.0, C1 = 0.0, C2 = 0.0;
    // Without distortion the first entry is 0 in every row and the fit has nothing to determine,
    // so C stays 0.
    if (!allBelow(model.correction, 1e-16)) solveHomogeneous4(A, C0, C1, C2);

    double maxQ = 0.0, maxQY = 0.0, sumQ = 0.0, sumQY = 0.0;
    for (int i = 0; i < NUM; ++i) {
        const double r = i * s;
        const double r2 = r * r, r4 = r2 * r2;
        // The distorted radius in pixels. Below, e is what remains after applying C and d is the
        // distortion left uncorrected, so maxQ well under maxQY shows a useful fit.
        const double p = (i * s) * (K0 * r2 + K1 * r4 + 1.0) * (1.0 / s);
        const double rd = (K0 * r2 + K1 * r4 + 1.0) * r;
        const double q = rd * rd;
        const double e = (((C2 * q + C1) * q + C0) * q + 1.0) * p - i;
        const double d = p - i;
        maxQ = std::max(maxQ, std::fabs(e));
        maxQY = std::max(maxQY, std::fabs(d));
        sumQ += e * e;
        sumQY += d * d;
    }
    traceValue(NUM, " NUM");
    traceValue(maxQ, " maxQ");
    traceValue(maxQY, " maxQY");
    traceValue(sumQ / NUM, " summQ/NUM");
    traceValue(sumQY / NUM, " summQY/NUM");
    traceValue(C0, " corr0");
    traceValue(C1, " corr1");
    traceValue(C2, " corr2");
    model.corr0 = C0;
    model.corr1 = C1;
    model.corr2 = C2;
    // Cleared last: a thread that reads false in correctPoint skips the lock and must find the new
    // coefficients already stored.
    model.recomputeInverse.store(false);
}

void updateIntrinsics(pointCloudResult& model) {
    const double t = std::tan(model.DF_ANGLE * kHalfDegree);
    // Equals 2 t / H: at 90 degrees and H = 1000, t is 1 and k is 0.002.
    const double k = 2.0 / (model.H / t);
    model.pixelScale.x = static_cast<float>(k);
    model.pixelScale.y = static_cast<float>(model.aspect * k);
    const int32_t squares = static_cast<int32_t>(static_cast<int64_t>(model.W) * model.W +
                                                 static_cast<int64_t>(model.H) * model.H);
    // For 4000 x 3000 the diagonal is 5000 and the scale 750, so a point 750 pixels from the
    // centre has radius 1.
    model.correctionScale = std::sqrt(static_cast<double>(squares)) * 0.15;
    model.correctionScale_inv = 1.0 / model.correctionScale;
}

Matrix<double> intrinsicMatrix(const pointCloudResult& model) {
    const double t = std::tan(model.DF_ANGLE * kHalfDegree);
    // At 90 degrees and H = 1000 this gives f = -500.
    const double f = model.H * 0.5 * (-1.0 / t);
    Matrix<double> K(3, 3);
    K.at(0, 0) = f;
    K.at(1, 1) = f / model.aspect;
    K.at(0, 2) = model.center.x;
    K.at(1, 2) = model.center.y;
    K.at(2, 2) = 1.0;
    return K;
}
