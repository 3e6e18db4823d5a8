/*
 * Builds slices whose cameras and points are known, feeds them to the reconstruction state and
 * measures how far a result lies from the truth. A SliceTruth comes either from scene tracks or
 * from a random point field; placeSlice copies it into the state as the current slice,
 * perturbSlice moves that slice off the truth, and sliceErrors compares the slice with the truth
 * after aligning them. Cameras follow the rule camera point = R (X - centre), looking along -z
 * with y up. Track numbers tie the slice's points, the observations and the truth together, so
 * observeSlice must assign them before placeSlice copies them.
 */
#include "scene_slice.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "camRecord.h"
#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "scene_draws.h"
#include "sliceData.h"
#include "slice_projection.h"
#include "usable_point.h"

namespace scene {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

double distance(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

Eigen::Vector3d eigen(const Point3d& p) { return Eigen::Vector3d(p.x, p.y, p.z); }

Eigen::Matrix3d eigen3(const Matrix<double>& m) {
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(r, c) = m.at(r, c);
    return e;
}

Matrix<double> matrix3(const Eigen::Matrix3d& e) {
    Matrix<double> m(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.at(r, c) = e(r, c);
    return m;
}

// Height and azimuth drawn uniformly give a uniform direction on the sphere, since equal height
// bands of a sphere have equal area. Each call consumes two draws.
Eigen::Vector3d randomUnit(Draws& draws) {
    const double z = draws.between(-1.0, 1.0), a = draws.between(0.0, 2.0 * M_PI);
    const double s = std::sqrt(1.0 - z * z);
    return Eigen::Vector3d(s * std::cos(a), s * std::sin(a), z);
}

// U V^T is the orthogonal matrix closest to m in the least-squares sense. It is a proper rotation
// only if m has a positive determinant, which a slightly distorted rotation has.
Eigen::Matrix3d nearestRotation(const Eigen::Matrix3d& m) {
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.matrixU() * svd.matrixV().transpose();
}

// The trace of a rotation is 1 + 2 cos(angle), so a trace of 2 means 60 degrees. The clamp keeps
// rounding just above 1 from turning acos into NaN.
double rotationAngleDegrees(const Eigen::Matrix3d& r) {
    const double c = std::max(-1.0, std::min(1.0, (r.trace() - 1.0) * 0.5));
    return std::acos(c) / kDegree;
}

// Takes a copy because nth_element reorders it. An even count yields the upper middle value: 1, 2,
// 3, 4 gives 3. Empty input gives NaN.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// P (x, y, z, 1) divided by its third component.
Point3d projected(const Matrix<double>& P, const Point3d& X) {
    double v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = P.at(r, 0) * X.x + P.at(r, 1) * X.y + P.at(r, 2) * X.z + P.at(r, 3);
    return Point3d{v[0] / v[2], v[1] / v[2], 1.0};
}

// The baseline runs from the first centre to the last, not along the path. sliceErrors divides by
// it, so those two centres must differ there.
void setBaseline(SliceTruth& truth) {
    truth.baseline =
        truth.centres.empty() ? 0.0 : distance(truth.centres.front(), truth.centres.back());
}

}  // namespace

SliceTruth SliceTruth::fromSceneTracks(const reconData& state, const SceneTracks& tracks, int first,
                                       int count, const std::vector<int>& truthOf) {
    SliceTruth truth;
    truth.width = tracks.width;
    truth.height = tracks.height;
    truth.fovDegrees = tracks.fovDegrees;
    for (int k = first; k < first + count; ++k) {
        const Pose& p = tracks.poses[k];
        Matrix<double> R(3, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R.at(r, c) = p.R[r][c];
        const Vec centre = p.centre();
        truth.images.push_back(k);
        truth.rotations.push_back(R);
        truth.centres.push_back(Point3d{centre.x, centre.y, centre.z});
    }
    const int last = first + count - 1;
    for (size_t t = 0; t < state.vtable.size(); ++t) {
        const int begin = state.firstImage[t];
        const int end = begin + static_cast<int>(state.vtable[t].size()) - 1;
        // Only tracks spanning the whole window are kept. For first 3 and count 4 the window is 3
        // to 6: a track of 5 entries starting at 2 ends at 6 and stays, one starting at 4 is
        // dropped.
        if (begin > first || end < last) continue;
        // An empty truthOf means state and scene number their tracks alike; a negative entry marks
        // a track with no true counterpart.
        const int source = truthOf.empty() ? static_cast<int>(t) : truthOf[t];
        if (source < 0) continue;
        const TrackTruth& track = tracks.tracks[source];
        // The state's own index is stored, not the scene's, because observations are later looked
        // up by it.
        truth.tracks.push_back(static_cast<int32_t>(t));
        truth.points.push_back(Point3d{track.world.x, track.world.y, track.world.z});
        std::vector<char> flags;
        // The scene's flags count from the track's first frame, so they are shifted here; in the
        // result, flag j belongs to images[j].
        for (int k = first; k <= last; ++k) flags.push_back(track.outlier[k - track.first]);
        truth.outlier.push_back(flags);
    }
    setBaseline(truth);
    return truth;
}

SliceTruth pointFieldSlice(reconData& state, int width, int height, double fovDegrees, int cameras,
                           int points, const TrackOptions& options) {
    SliceTruth truth;
    truth.width = width;
    truth.height = height;
    truth.fovDegrees = fovDegrees;
    Draws draws(options.seed);
    // A camera moving along +x and looking along -z at a field 4 to 8 units
    // away, turning by 0.3 degrees per frame.
    const double step = 0.05;
    for (int k = 0; k < cameras; ++k) {
        // Integer division centres the motion on the middle camera: five cameras get yaws from
        // -0.6 to 0.6 degrees and x from -0.1 to 0.1.
        const double yaw = (k - cameras / 2) * 0.3 * kDegree;
        const Eigen::Matrix3d R =
            Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()).toRotationMatrix();
        truth.images.push_back(k);
        truth.rotations.push_back(matrix3(R));
        truth.centres.push_back(Point3d{(k - cameras / 2) * step, 0.0, 0.0});
    }
    // Focal length in pixels from the vertical field of view: height 480 at 90 degrees gives 240.
    // With width 640, halfWidth is then 320 / 240, the sideways reach per unit of depth.
    const double f = 0.5 * height / std::tan(fovDegrees * kDegree * 0.5);
    const double halfWidth = 0.5 * width / f, halfHeight = 0.5 * height / f;
    for (int i = 0; i < points; ++i) {
        // Inside every view: a margin of 15 % of the field at its depth.
        const double depth = draws.between(4.0, 8.0);
        // Braces evaluate the draws left to right, so a seed fixes the points; as arguments of a
        // parenthesised call their order would be unspecified.
        truth.points.push_back(Point3d{draws.between(-0.7, 0.7) * halfWidth * depth,
                                       draws.between(-0.7, 0.7) * halfHeight * depth, -depth});
    }
    observeSlice(state, truth, options);
    return truth;
}

void observeSlice(reconData& state, SliceTruth& truth, const TrackOptions& options) {
    // A separate seed keeps the noise sequence apart from the one that placed the points.
    Draws draws(options.seed + 1);
    const int width = truth.width, height = truth.height;
    const double f = 0.5 * height / std::tan(truth.fovDegrees * kDegree * 0.5);
    // Lists are indexed by image number from 0, so images 3, 4, 5 need six entries, the first
    // three staying not seen. This relies on the last image having the highest number.
    const int images = truth.images.empty() ? 0 : truth.images.back() + 1;
    const size_t n = truth.points.size();
    state.vtable.assign(n, {});
    state.firstImage.assign(n, 0);
    truth.tracks.clear();
    truth.outlier.clear();
    for (size_t i = 0; i < n; ++i) {
        const Point3d& X = truth.points[i];
        truth.tracks.push_back(static_cast<int32_t>(i));
        std::vector<char> flags;
        std::vector<trackPoint>& list = state.vtable[i];
        list.resize(images);
        for (trackPoint& p : list) {
            p.x = p.xCopy = p.y = p.yCopy = kNotSeenMarker;
            p.track = static_cast<int32_t>(i);
        }
        for (size_t k = 0; k < truth.images.size(); ++k) {
            const Eigen::Vector3d c =
                eigen3(truth.rotations[k]) * (eigen(X) - eigen(truth.centres[k]));
            // Depth is -c.z because the camera looks along -z. With f 240 and width 640, the
            // camera point (1, 0, -4) lands at x = 320 + 240 / 4 = 380.
            double x = 0.5 * width + f * c.x() / -c.z();
            double y = 0.5 * height + f * c.y() / -c.z();
            inverseLensPolynomial(width, height, options.k0, options.k1, x, y);
            // Noise comes after the lens step, so its size is in pixels of the measured image.
            x += options.pixelNoise * draws.normal();
            y += options.pixelNoise * draws.normal();
            const bool outlier = draws.next() < options.outlierShare;
            if (outlier) {
                const double angle = draws.between(0.0, 2.0 * M_PI);
                const double shift = draws.between(20.0, 100.0);
                // An outlier moves 20 to 100 pixels in a random direction, on top of its ordinary
                // noise.
                x += shift * std::cos(angle);
                y += shift * std::sin(angle);
            }
            flags.push_back(outlier ? 1 : 0);
            // Tested after the draws and the flag, so flags keeps one entry per image and the
            // random sequence does not depend on which points are in front. A point at or behind
            // the camera keeps the not-seen marker.
            if (!(c.z() < 0.0)) continue;
            trackPoint& p = list[truth.images[k]];
            p.x = p.xCopy = static_cast<float>(x);
            p.y = p.yCopy = static_cast<float>(y);
        }
        truth.outlier.push_back(flags);
    }
    state.trackCount = static_cast<int32_t>(n);
    setBaseline(truth);
}

void placeSlice(reconData& state, pointCloudResult& model, const SliceTruth& truth) {
    model.DF_ANGLE = static_cast<float>(truth.fovDegrees);
    updateIntrinsics(model);
    state.current = std::make_unique<sliceData>();
    sliceData& slice = *state.current;
    slice.fov = truth.fovDegrees;
    slice.aspect = 1.0f;
    // observeSlice projects around (width / 2, height / 2), so model.center must hold that point
    // for the placed slice to match its observations.
    slice.centerX = model.center.x;
    slice.centerY = model.center.y;
    slice.scale = 1.0;
    for (size_t k = 0; k < truth.images.size(); ++k) {
        camRecord c;
        c.width = truth.width;
        c.height = truth.height;
        c.imageIndex = truth.images[k];
        c.cx = slice.centerX;
        c.cy = slice.centerY;
        c.aspect = 1.0f;
        setCameraFov(c, static_cast<float>(truth.fovDegrees));
        c.centre = truth.centres[k];
        c.rotation = truth.rotations[k];
        c.pose = makePose(truth.rotations[k], truth.centres[k]);
        slice.cid.push_back(c);
    }
    // Entry i of hashindices names the track of point i in GlobRes; the two must stay in the same
    // order.
    slice.hashindices = truth.tracks;
    slice.GlobRes = truth.points;
    // The product is truncated, then capped: 200 points at a share of 0.5 give 100, or 80 if
    // maxPoints is 80. The result must not exceed the number of points, because it is the length
    // of a prefix of GlobRes.
    const int m =
        std::min(static_cast<int>(static_cast<float>(truth.points.size()) * state.inlierShare),
                 state.maxPoints);
    slice.superMedB.assign(slice.GlobRes.begin(), slice.GlobRes.begin() + std::max(m, 0));
}

void perturbSlice(sliceData& slice, const StartPerturbation& perturbation) {
    INVARIANT(!slice.cid.empty());
    Draws draws(perturbation.seed);
    // Baseline and middle are taken before the loop moves the centres, so each camera's shift is
    // scaled by the same undisturbed length.
    const double baseline = distance(slice.cid.front().centre, slice.cid.back().centre);
    const Point3d middle = slice.cid[slice.cid.size() / 2].centre;
    for (camRecord& c : slice.cid) {
        const Eigen::Vector3d shift = perturbation.centreShare * baseline * randomUnit(draws);
        c.centre = Point3d{c.centre.x + shift.x(), c.centre.y + shift.y(), c.centre.z + shift.z()};
        const Eigen::Matrix3d turn =
            Eigen::AngleAxisd(perturbation.rotationDegrees * kDegree, randomUnit(draws))
                .toRotationMatrix();
        // The turn is multiplied on the right, so it acts in world axes before the camera's
        // rotation. It is built from the old pose, which is then replaced using the moved centre,
        // keeping rotation, centre and pose consistent.
        c.rotation = matrix3(eigen3(poseRotation(c.pose)) * turn);
        c.pose = makePose(c.rotation, c.centre);
    }
    for (size_t i = 0; i < slice.GlobRes.size(); ++i) {
        Point3d& p = slice.GlobRes[i];
        // The shift grows with distance from the middle camera: a share of 0.01 moves a point 6
        // units away by 0.06.
        const Eigen::Vector3d shift =
            perturbation.pointShare * distance(p, middle) * randomUnit(draws);
        p = Point3d{p.x + shift.x(), p.y + shift.y(), p.z + shift.z()};
        // superMedB is a prefix of the points and has to receive the same moved positions.
        if (i < slice.superMedB.size()) slice.superMedB[i] = p;
    }
    slice.fov += perturbation.fovDegrees;
}

SliceErrors sliceErrors(const reconData& state, const SliceTruth& truth) {
    const sliceData& slice = *state.current;
    std::unordered_map<int32_t, size_t> truthOf;
    for (size_t i = 0; i < truth.tracks.size(); ++i) truthOf[truth.tracks[i]] = i;
    const size_t cameras = truth.centres.size();

    // Estimated and true positions: the centres, then the usable points of
    // tracks without an outlier.
    std::vector<Eigen::Vector3d> from, to, pointFrom, pointTo;
    for (size_t k = 0; k < cameras; ++k) {
        // Cameras are paired by position, so the slice must hold them in the order of the truth.
        from.push_back(eigen(slice.cid[k].centre));
        to.push_back(eigen(truth.centres[k]));
    }
    for (size_t i = 0; i < slice.GlobRes.size(); ++i) {
        if (!isUsablePoint(slice.GlobRes[i])) continue;
        const size_t t = truthOf.at(slice.hashindices[i]);
        const std::vector<char>& flags = truth.outlier[t];
        // One outlier anywhere in a track can pull its point away, so such tracks affect neither
        // the alignment nor the point error.
        if (std::find(flags.begin(), flags.end(), 1) != flags.end()) continue;
        pointFrom.push_back(eigen(slice.GlobRes[i]));
        pointTo.push_back(eigen(truth.points[t]));
    }
    // Centres come first, so from[k] and to[k] are camera k in the loop below.
    from.insert(from.end(), pointFrom.begin(), pointFrom.end());
    to.insert(to.end(), pointTo.begin(), pointTo.end());
    Eigen::Matrix3Xd a(3, from.size()), b(3, to.size());
    for (size_t j = 0; j < from.size(); ++j) {
        a.col(j) = from[j];
        b.col(j) = to[j];
    }
    // Images fix a reconstruction only up to rotation, translation and scale, so the least-squares
    // similarity from estimate to truth is removed before comparing.
    const Eigen::Matrix4d G = Eigen::umeyama(a, b, true);
    const Eigen::Matrix3d sQ = G.topLeftCorner<3, 3>();
    // The determinant of a scaled rotation is the scale cubed: 8 means a scale of 2.
    const double s = std::cbrt(sQ.determinant());
    const Eigen::Matrix3d Q = sQ / s;
    // The stated return type forces evaluation into a vector; a deduced one would be an
    // unevaluated Eigen expression.
    const auto mapped = [&](const Eigen::Vector3d& p) -> Eigen::Vector3d {
        return sQ * p + G.topRightCorner<3, 1>();
    };

    SliceErrors e;
    std::vector<double> rotations;
    double squares = 0.0;
    for (size_t k = 0; k < cameras; ++k) {
        const double d = (mapped(from[k]) - to[k]).norm() / truth.baseline;
        e.centreMax = std::max(e.centreMax, d);
        squares += d * d;
        const Eigen::Matrix3d R = nearestRotation(eigen3(poseRotation(slice.cid[k].pose)));
        // Under the alignment an estimated rotation R becomes R Q^T in the true frame, so the
        // product is the identity, with angle 0, when it matches the truth.
        rotations.push_back(
            rotationAngleDegrees(R * Q.transpose() * eigen3(truth.rotations[k]).transpose()));
    }
    e.centreRms = std::sqrt(squares / static_cast<double>(cameras));
    e.rotationMax = *std::max_element(rotations.begin(), rotations.end());
    e.rotationMedian = median(rotations);
    e.fov = std::fabs(slice.fov - truth.fovDegrees);

    const Eigen::Vector3d middle = eigen(truth.centres[cameras / 2]);
    std::vector<double> relative;
    // Errors are relative to the true distance from the middle camera, which puts near and far
    // points on one scale.
    for (size_t j = 0; j < pointFrom.size(); ++j)
        relative.push_back((mapped(pointFrom[j]) - pointTo[j]).norm() /
                           (pointTo[j] - middle).norm());
    e.pointMedian = median(relative);
    e.pointsCompared = pointFrom.size();

    double residuals = 0.0, cleanResiduals = 0.0;
    size_t count = 0, cleanCount = 0;
    for (size_t k = 0; k < cameras; ++k) {
        // Residuals use the unaligned slice, since a similarity applied to cameras and points
        // together leaves the projections unchanged.
        const Matrix<double> P = sliceProjection(slice, slice.cid[k]);
        for (size_t i = 0; i < slice.GlobRes.size(); ++i) {
            const Point3d& X = slice.GlobRes[i];
            if (!isUsablePoint(X)) continue;
            const std::vector<char>& flags = truth.outlier[truthOf.at(slice.hashindices[i])];
            // Only this camera's flag excludes the observation here. A track with an outlier in
            // another image still counts towards inlierRms, but the check further down keeps it
            // out of cleanRms.
            if (flags[k]) continue;
            Point2f o;
            if (!state.presentObservation(slice.hashindices[i], slice.cid[k].imageIndex, o))
                continue;
            const Point3d q = projected(P, X);
            const double squared = (o.x - q.x) * (o.x - q.x) + (o.y - q.y) * (o.y - q.y);
            residuals += squared;
            ++count;
            if (std::find(flags.begin(), flags.end(), 1) != flags.end()) continue;
            cleanResiduals += squared;
            ++cleanCount;
        }
    }
    // Without any counted observation this is 0 / 0, hence NaN.
    e.inlierRms = std::sqrt(residuals / static_cast<double>(count));
    e.cleanRms = std::sqrt(cleanResiduals / static_cast<double>(cleanCount));

    Eigen::Vector3d lo = to.front(), hi = to.front();
    for (const Eigen::Vector3d& p : to) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    // Multiplying by the baseline restores a length, which is then set against the diagonal of the
    // box around the true centres and clean points: 0.05 of a baseline of 0.2 over a diagonal of
    // 10 is 0.001.
    e.centreExtent = e.centreMax * truth.baseline / (hi - lo).norm();
    return e;
}

}  // namespace scene
