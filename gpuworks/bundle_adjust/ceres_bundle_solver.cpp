/*
 * Minimises the reprojection error with Ceres on double-precision copies of the camera and point
 * records. Indices are checked first; then each camera becomes a block of seven numbers and each
 * point one of three, and each projection adds a residual that ties one camera to one point. An
 * angle-axis vector cannot express a mirror, so the mirror travels beside the block as a flag: it
 * is taken out before the solve, applied inside the residual and put back at the end. The records
 * change only if a step was accepted.
 */
#include "ceres_bundle_solver.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <Eigen/Dense>
#include <cmath>
#include <string>

#include "err.h"

namespace {

// Per camera: angle-axis (3), translation (3), focal length (1).
constexpr int kCameraBlock = 7;

// One projection's residual; `mirrored` negates the rotated point's third
// coordinate (the record's mirrored third row).
struct ProjectionResidual {
    ProjectionResidual(double x, double y, bool mirrored) : x(x), y(y), mirrored(mirrored) {}

    // A template because Ceres calls it with plain doubles for the value and with its Jet type for
    // the derivatives.
    template <class T>
    bool operator()(const T* camera, const T* point, T* residual) const {
        T q[3];
        ceres::AngleAxisRotatePoint(camera, point, q);
        // The flip belongs between rotation and translation: the record's t[2] already carries the
        // mirrored sign, and flipping after the addition would negate it again.
        if (mirrored) q[2] = -q[2];
        q[0] += camera[3];
        q[1] += camera[4];
        q[2] += camera[5];
        residual[0] = camera[6] * q[0] / q[2] - x;
        residual[1] = camera[6] * q[1] / q[2] - y;
        return true;
    }

    double x;
    double y;
    bool mirrored;
};

// Ends the minimisation once the mean squared error per projection falls
// below the threshold.
class ErrorThreshold : public ceres::IterationCallback {
public:
    ErrorThreshold(double threshold, size_t projections)
        : threshold(threshold), projections(static_cast<double>(projections)) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
        // Ceres' cost is half the sum of squares, hence the factor 2. With 100 projections and a
        // threshold of 0.1 the solve stops once the cost is below 5. Ceres also calls this for the
        // starting point, so a start that is already good enough ends with no accepted step.
        return 2.0 * summary.cost / projections < threshold ? ceres::SOLVER_TERMINATE_SUCCESSFULLY
                                                            : ceres::SOLVER_CONTINUE;
    }

private:
    double threshold;
    double projections;
};

using Matrix3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

// A rotation has determinant 1, and negating one row makes it -1, so the sign alone reveals the
// mirror.
bool isMirrored(const BundleCamera& camera) {
    return Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(camera.R)
               .cast<double>()
               .determinant() < 0.0;
}

// The rotation of the record without its mirror, made orthonormal.
Matrix3 properRotation(const BundleCamera& camera, bool mirrored) {
    Matrix3 M =
        Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(camera.R).cast<double>();
    if (mirrored) M.row(2) = -M.row(2);
    // With M = U S V^T, the product U V^T is the orthogonal matrix nearest to M. It drops scale
    // and shear: twice the identity becomes the identity.
    const Eigen::JacobiSVD<Matrix3> svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Matrix3 U = svd.matrixU();
    // Should the product come out as a reflection, the last column of U is turned round. It
    // belongs to the smallest singular value, so this moves the result least from M.
    if ((U * svd.matrixV().transpose()).determinant() < 0.0) U.col(2) = -U.col(2);
    return U * svd.matrixV().transpose();
}

// Must run before the solver forms block addresses from these indices. The lists are public, so
// their equal length is checked too, though add keeps them in step.
void checkIndices(const BundleProjections& projections, size_t cameras, size_t points) {
    if (projections.points.size() != projections.size() ||
        projections.cameras.size() != projections.size())
        err("%s", "bundle adjustment: the projection lists differ in length");
    for (size_t i = 0; i < projections.size(); ++i) {
        const int32_t p = projections.points[i], c = projections.cameras[i];
        if (p < 0 || static_cast<size_t>(p) >= points || c < 0 || static_cast<size_t>(c) >= cameras)
            err("%s", ("bundle adjustment: projection " + std::to_string(i) + " names point " +
                       std::to_string(p) + " of " + std::to_string(points) + ", camera " +
                       std::to_string(c) + " of " + std::to_string(cameras))
                          .c_str());
    }
}

}  // namespace

BundleResult solveBundleWithCeres(std::vector<BundleCamera>& cameras,
                                  std::vector<BundlePoint>& points,
                                  const BundleProjections& projections,
                                  const BundleSettings& settings) {
    checkIndices(projections, cameras.size(), points.size());
    BundleResult result;
    // Also keeps the count that ErrorThreshold and the final mean divide by from being zero.
    if (projections.size() == 0) return result;

    // Ceres keeps raw pointers into this vector and pointBlocks, so both get their full size here
    // and must not be resized before the solve is over.
    std::vector<double> cameraBlocks(kCameraBlock * cameras.size());
    std::vector<char> mirrored(cameras.size());
    for (size_t j = 0; j < cameras.size(); ++j) {
        const BundleCamera& c = cameras[j];
        double* block = &cameraBlocks[kCameraBlock * j];
        mirrored[j] = isMirrored(c);
        const Matrix3 R = properRotation(c, mirrored[j] != 0);
        // For a bare pointer Ceres assumes column-major order, which would read the transpose,
        // that is, the inverse rotation. The adapter matches the layout of Matrix3.
        ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(R.data()), block);
        for (int i = 0; i < 3; ++i) block[3 + i] = c.t[i];
        block[6] = c.focal;
    }
    std::vector<double> pointBlocks(3 * points.size());
    for (size_t k = 0; k < points.size(); ++k)
        for (int i = 0; i < 3; ++i) pointBlocks[3 * k + i] = points[k].xyz[i];

    ceres::Problem problem;
    auto* ordering = new ceres::ParameterBlockOrdering;
    for (size_t i = 0; i < projections.size(); ++i) {
        const int32_t j = projections.cameras[i], k = projections.points[i];
        double* camera = &cameraBlocks[kCameraBlock * j];
        double* point = &pointBlocks[3 * k];
        // The problem owns the cost function, which in turn owns the residual object. The null
        // loss means plain squares, so a bad measurement counts in full.
        problem.AddResidualBlock(
            new ceres::AutoDiffCostFunction<ProjectionResidual, 2, kCameraBlock, 3>(
                new ProjectionResidual(projections.measurements[i].x, projections.measurements[i].y,
                                       mirrored[j] != 0)),
            nullptr, camera, point);
        // Each residual involves a single point, so points can be eliminated independently,
        // leaving a system of 7 unknowns per camera: at most 105 for 15 cameras. Adding a block
        // again merely puts it in the same group.
        ordering->AddElementToGroup(point, 0);
        ordering->AddElementToGroup(camera, 1);
    }

    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    // No block is held constant, so position, orientation and scale of the whole scene are free;
    // the damping keeps the equations solvable.
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    // Hands ownership of the ordering to the options.
    options.linear_solver_ordering.reset(ordering);
    options.num_threads = 1;
    options.max_num_iterations = settings.maxIterations;
    options.logging_type = settings.verbosity != 0 ? ceres::PER_MINIMIZER_ITERATION : ceres::SILENT;
    options.minimizer_progress_to_stdout = settings.verbosity != 0;
    ErrorThreshold threshold(settings.mseThreshold, projections.size());
    // The options store only the address, so threshold has to outlive the Solve call.
    options.callbacks.push_back(&threshold);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);

    // FAILURE includes a start that cannot be evaluated, for instance a point with q.z = 0. The
    // second test is true only for NaN.
    if (summary.termination_type == ceres::FAILURE || summary.final_cost != summary.final_cost)
        return result;
    // Iteration 0, the start, counts as successful in Ceres' summary.
    for (const ceres::IterationSummary& iteration : summary.iterations)
        if (iteration.iteration > 0 && iteration.step_is_successful) ++result.successfulIterations;
    result.meanSquaredError =
        static_cast<float>(2.0 * summary.final_cost / static_cast<double>(projections.size()));
    if (result.successfulIterations == 0) return result;

    for (size_t j = 0; j < cameras.size(); ++j) {
        BundleCamera& c = cameras[j];
        const double* block = &cameraBlocks[kCameraBlock * j];
        Matrix3 R;
        ceres::AngleAxisToRotationMatrix(block, ceres::RowMajorAdapter3x3(R.data()));
        // Restores the mirrored row, so the caller gets the record back in the convention it came
        // in.
        if (mirrored[j] != 0) R.row(2) = -R.row(2);
        for (int i = 0; i < 9; ++i) c.R[i] = static_cast<float>(R.data()[i]);
        for (int i = 0; i < 3; ++i) c.t[i] = static_cast<float>(block[3 + i]);
        c.focal = static_cast<float>(block[6]);
    }
    for (size_t k = 0; k < points.size(); ++k)
        for (int i = 0; i < 3; ++i) points[k].xyz[i] = static_cast<float>(pointBlocks[3 * k + i]);
    return result;
}
