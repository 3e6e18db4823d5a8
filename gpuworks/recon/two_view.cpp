/*
 * Triangulates a slice's tracks from two of its cameras, and separately turns the whole
 * reconstruction so that the principal axes of the camera centres become the coordinate axes. The
 * triangulation reads the state and returns its points in the order of the slice's tracks. The
 * alignment finds the axes by power iteration, fits a rotation to them and tests it against every
 * camera matrix. Only after that test does it call changeCommonFrame, so a failed test leaves the
 * state and the result untouched.
 */
#include "two_view.h"

#include <cmath>

#include "common_tables.h"
#include "frame_change.h"
#include "invariant.h"
#include "least_squares_fits.h"
#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "print_point.h"
#include "ray_camera.h"
#include "ray_intersection.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "transform_compose.h"

using namespace point_algebra;

namespace {

constexpr int kPowerSteps = 10;
constexpr double kCheckSpread = 0.01;

// rayCamera takes a whole camRecord, so pose and image are replaced in a copy and the slice's
// camera keeps its own.
RayCamera twoViewCamera(const camRecord& camera, const Matrix<double>& pose, int image) {
    camRecord c = camera;
    c.pose = pose;
    c.imageIndex = image;
    return rayCamera(c);
}

// The dominant direction of the centred points by power steps from (1, 1, 1).
Point3d principalDirection(const std::vector<Point3d>& q) {
    Point3d u{1.0, 1.0, 1.0};
    for (int step = 0; step < kPowerSteps; ++step) {
        Point3d w{};
        // Sums to the scatter matrix of the points times u, without forming the matrix. If its two
        // largest eigenvalues are 4 and 1, ten steps shrink the weaker direction's share by 4^10,
        // about a million.
        for (const Point3d& p : q) w = w + dot(p, u) * p;
        u = unitOrZero(w);
    }
    return u;
}

// Needs at least one point, since it divides by the count; alignToCameraAxes returns earlier when
// it has none.
void centre(std::vector<Point3d>& q) {
    Point3d c{};
    for (const Point3d& p : q) c = c + p;
    c = (1.0 / static_cast<double>(q.size())) * c;
    for (Point3d& p : q) p = p - c;
}

}  // namespace

std::vector<Point3d> triangulateTwoViews(const reconData& state, const sliceData& slice, int a,
                                         const Matrix<double>& Pa, int b, const Matrix<double>& Pb,
                                         double* outValue) {
    const sliceData& current = *state.current;
    INVARIANT(a >= 0 && b >= 0 && a < static_cast<int>(slice.cid.size()) &&
              b < static_cast<int>(slice.cid.size()) && a < static_cast<int>(current.cid.size()) &&
              b < static_cast<int>(current.cid.size()));
    const RayCamera ca = twoViewCamera(slice.cid[a], Pa, current.cid[a].imageIndex);
    const RayCamera cb = twoViewCamera(slice.cid[b], Pb, current.cid[b].imageIndex);
    const std::vector<Point3d> origins = {ca.centre, cb.centre};

    std::vector<Point3d> points;
    points.reserve(slice.hashindices.size());
    for (int32_t t : slice.hashindices) {
        Point2f oa, ob;
        if (!state.presentObservation(t, ca.image, oa) ||
            !state.presentObservation(t, cb.image, ob)) {
            // The placeholder keeps points[k] in line with hashindices[k].
            points.push_back(Point3d{});
            continue;
        }
        const std::vector<Point3d> directions = {
            rotatePoint(ca.toWorld, viewingDirection(slice.cid[a], oa)),
            rotatePoint(cb.toWorld, viewingDirection(slice.cid[b], ob))};
        Point3d p = intersectRays(origins, directions);
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) {
            p = Point3d{};
            debugText("ISNAN");
        }
        points.push_back(p);
    }
    *outValue = 0.0001;
    return points;
}

Matrix<double> alignToCameraAxes(reconData& state, pointCloudResult& result) {
    Matrix<double> R = identityMatrix(3);
    std::vector<Point3d> q;
    for (const Point3d& c : state.bigCamTable)
        if (isNearEntry(c)) q.push_back(c);
    if (q.empty()) return R;
    // Kept apart because centre(q) removes the mean from the points, and it is needed later to see
    // on which side of z the cameras lie.
    Point3d mean{};
    for (const Point3d& c : q) mean = mean + c;
    mean = (1.0 / static_cast<double>(q.size())) * mean;

    centre(q);
    Point3d U[3];
    for (int d = 0; d < 3; ++d) {
        U[d] = principalDirection(q);
        if (d < 2) {
            // Removing the part along the axis just found lets the next strongest direction
            // dominate: with axis (1, 0, 0), the point (3, 2, 1) becomes (0, 2, 1).
            for (Point3d& p : q) p = p - dot(p, U[d]) * U[d];
            centre(q);
        }
    }
    // A negative triple product means a left-handed set of axes; reversing one axis makes it
    // right-handed, so that R turns the scene and does not mirror it.
    if (dot(cross(U[0], U[1]), U[2]) <= 0) U[0] = -1.0 * U[0];

    const std::vector<Point3d> from = {U[0], U[1], U[2]};
    const std::vector<Point3d> to = {Point3d{1, 0, 0}, Point3d{0, 1, 0}, Point3d{0, 0, 1}};
    // Solves for the matrix that takes axis U[d] to coordinate axis d.
    fitLinear3DError(from, to, R);
    // Negating a 3 x 3 matrix changes the sign of its determinant.
    if (determinant(R) < 0) R *= -1.0;

    Point3d turned = rotatePoint(R, mean);
    if (getDebugMode() != 0) printPoint("mc", turned);
    if (turned.z < 0) {
        // A half turn about x negates y and z, so a mean of (1, 2, -3) moves to (1, -2, 3) without
        // mirroring. The mean is then turned again because R has changed.
        axisAngleRotation(R, 180.0f, 1.0f, 0.0f, 0.0f);
        turned = rotatePoint(R, mean);
        printPoint("mc", turned);
    }

    const Matrix<double> T = rotationToPose(R);
    const Matrix<double> Tinverse = invertedMatrix(T);
    for (const std::vector<Matrix<double>>& group : result.matrices)
        for (const Matrix<double>& P : group) {
            Matrix<double> difference = multiply(P, Tinverse);
            // In exact arithmetic this equals P T^-1 for an invertible P, so what remains after
            // the subtraction shows how badly P inverts.
            const Matrix<double> check = invertedMatrix(multiply(T, invertedMatrix(P)));
            for (int i = 0; i < difference.getSize(); ++i) difference.data[i] -= check.data[i];
            // Measures the spread of the entries: a range from -0.004 to 0.007 gives 0.011 and is
            // refused.
            if (difference.maxValue() - difference.minValue() > kCheckSpread) {
                printMatrix("curr1", difference);
                throw "alignToCameraAxes: a camera matrix does not invert (curr1)";
            }
        }
    changeCommonFrame(state, result, T);
    return R;
}
