/*
 * Rebuilds a slice's points by intersecting the rays of their observations, then nudges the
 * slice's field of view. correctAngle prepares the ray cameras and the middle centre M once, and
 * the parallel blocks share them read-only. Within a block, castRays gathers one point's rays and
 * groupIntersection intersects a chosen subset of them. The field-of-view step casts the rays
 * again with a different split of the cameras, so it does not depend on the points just stored. It
 * changes slice.fov and leaves the camera records as they are.
 */
#include "angle_correction.h"

#include <cmath>
#include <vector>

#include "Matrix.h"
#include "invariant.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "ray_camera.h"
#include "ray_intersection.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "slice_pair_fit.h"
#include "transform_compose.h"
#include "trimmed_affine_fit.h"
#include "usable_point.h"

namespace {

// An affine map has twelve unknowns and a pair of points gives three equations, so four pairs are
// the bare minimum and six leave some redundancy for trimming.
constexpr size_t kFewestPairs = 6;

double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3d minus(const Point3d& a, const Point3d& b) {
    return Point3d{a.x - b.x, a.y - b.y, a.z - b.z};
}

// (M - P) . M > 0: P lies before the middle camera.
double frontTest(const Point3d& M, const Point3d& P) { return dot(minus(M, P), M); }

// The rays of one point: per camera its world direction, with a missing
// observation noted.
struct PointRays {
    // Both lists are indexed by the camera's position in slice.cid, not by its image index.
    std::vector<Point3d> directions;
    std::vector<char> present;
    bool allPresent = true;
};

// Refills the caller's PointRays so that one object serves a whole block without fresh
// allocations. A direction is pushed for unseen cameras too, which keeps index j the same camera
// in both lists; readers must consult present or allPresent before using it.
void castRays(const reconData& state, const sliceData& slice, const std::vector<RayCamera>& cameras,
              int track, PointRays& rays) {
    rays.directions.clear();
    rays.present.clear();
    rays.allPresent = true;
    for (size_t j = 0; j < cameras.size(); ++j) {
        Point2f o;
        const bool present = state.presentObservation(track, cameras[j].image, o);
        if (!present) {
            const trackPoint* raw = state.observation(track, cameras[j].image);
            o = raw != nullptr ? Point2f{raw->x, raw->y} : Point2f{kNotSeenMarker, kNotSeenMarker};
        }
        rays.directions.push_back(
            rotatePoint(cameras[j].toWorld, viewingDirection(slice.cid[j], o)));
        rays.present.push_back(present ? 1 : 0);
        rays.allPresent = rays.allPresent && present;
    }
}

// The intersection of the cameras' rays with `inGroup` true, in camera order.
template <class InGroup>
Point3d groupIntersection(const std::vector<RayCamera>& cameras, const PointRays& rays,
                          InGroup inGroup, std::vector<Point3d>& origins,
                          std::vector<Point3d>& directions) {
    // The two lists are scratch space owned by the caller; clearing them keeps their capacity from
    // point to point.
    origins.clear();
    directions.clear();
    for (size_t j = 0; j < cameras.size(); ++j) {
        if (!inGroup(j)) continue;
        origins.push_back(cameras[j].centre);
        directions.push_back(rays.directions[j]);
    }
    return intersectRays(origins, directions);
}

// Writes GlobRes at indices begin to end - 1 and nothing else in the slice, which is what allows
// the blocks to run at the same time.
void retriangulate(const reconData& state, sliceData& slice, const std::vector<RayCamera>& cameras,
                   const Point3d& M, int begin, int end) {
    PointRays rays;
    std::vector<Point3d> origins, directions;
    for (int i = begin; i < end; ++i) {
        castRays(state, slice, cameras, slice.hashindices[i], rays);
        Point3d& out = slice.GlobRes[i];
        // Zero is stored first, so the early continue for unusable intersections below leaves (0,
        // 0, 0) and not the previous point.
        out = Point3d{};
        if (!rays.allPresent) {
            origins.clear();
            directions.clear();
            for (size_t j = 0; j < cameras.size(); ++j) {
                if (!rays.present[j]) continue;
                origins.push_back(slice.cid[j].centre);
                directions.push_back(rays.directions[j]);
            }
            out = intersectRays(origins, directions);
            continue;
        }
        // Odd and even cameras interleave, so both groups span the whole slice: of five cameras, 1
        // and 3 give P1, and 0, 2 and 4 give P2.
        const Point3d P1 = groupIntersection(
            cameras, rays, [](size_t j) { return j % 2 == 1; }, origins, directions);
        const Point3d P2 = groupIntersection(
            cameras, rays, [](size_t j) { return j % 2 == 0; }, origins, directions);
        if (!isUsablePoint(P1) || !isUsablePoint(P2)) continue;
        const Point3d Q{(P1.x + P2.x) * 0.5, (P1.y + P2.y) * 0.5, (P1.z + P2.z) * 0.5};
        // The odd group's point alone decides the mirroring, while the mean is what gets mirrored.
        // With M = (0, 0, 10), P1 = (0, 0, 14) and P2 = (0, 0, 12), the test gives (10 - 14) * 10
        // = -40, Q has z = 13, and the stored z is 2 * 10 - 13 = 7.
        out = frontTest(M, P1) < 0 ? Point3d{2 * M.x - Q.x, 2 * M.y - Q.y, 2 * M.z - Q.z} : Q;
    }
}

// The points of the two camera halves for the fully seen points of
// [begin, end), before the middle camera; (0, 0, 0) otherwise.
void triangulateHalves(const reconData& state, const sliceData& slice,
                       const std::vector<RayCamera>& cameras, const Point3d& M, size_t h, int begin,
                       int end, std::vector<Point3d>& A, std::vector<Point3d>& B) {
    PointRays rays;
    std::vector<Point3d> origins, directions;
    for (int i = begin; i < end; ++i) {
        castRays(state, slice, cameras, slice.hashindices[i], rays);
        A[i] = Point3d{};
        B[i] = Point3d{};
        if (!rays.allPresent) continue;
        const Point3d P1 = groupIntersection(
            cameras, rays, [h](size_t j) { return j < h; }, origins, directions);
        const Point3d P2 = groupIntersection(
            cameras, rays, [h](size_t j) { return j >= h; }, origins, directions);
        // Both halves must pass, because A[i] and B[i] are later used as a pair; the (0, 0, 0)
        // written above marks the pair as absent.
        if (isUsablePoint(P1) && isUsablePoint(P2) && frontTest(M, P1) > 0 &&
            frontTest(M, P2) > 0) {
            A[i] = P1;
            B[i] = P2;
        }
    }
}

// The field-of-view step from the bend that T puts between the two middle
// cameras' baseline and its reference direction.
float angleStep(const sliceData& slice, const Matrix<double>& T, float a) {
    // The step grows with the number of cameras: ten cameras and a = 1 give 10 * 0.005 = 0.05
    // times the bend.
    return static_cast<float>(static_cast<double>(slice.cid.size()) * 0.005 * a *
                              baselineBend(slice, T));
}

// Estimates the angle error from how the points seen by the first half of the cameras map onto the
// same points seen by the second half.
void correctFieldOfView(reconData& state, sliceData& slice, const std::vector<RayCamera>& cameras,
                        const Point3d& M, float a) {
    const int n = static_cast<int>(slice.hashindices.size());
    // An odd count gives the extra camera to the second half: five cameras split into 0, 1 and 2,
    // 3, 4.
    const size_t h = slice.cid.size() / 2;
    // Sized before the region starts, so blocks write separate elements and no reallocation can
    // happen under them.
    std::vector<Point3d> A(n), B(n);
    state.blocks.run(n, [&](int, int begin, int end) {
        triangulateHalves(state, slice, cameras, M, h, begin, end, A, B);
    });
    std::vector<Point3d> source, target;
    // The share is taken from the front of hashindices, so the result depends on the order of that
    // list. With n = 1000 and a share of 0.25, indices 0 to 249 are considered; the test j < n
    // also bounds the loop for a share above 1.
    const float leading = static_cast<float>(n) * state.inlierShare;
    for (int j = 0; j < n && static_cast<float>(j) < leading; ++j) {
        if (!isUsablePoint(A[j]) || !isUsablePoint(B[j])) continue;
        source.push_back(A[j]);
        target.push_back(B[j]);
    }
    if (source.size() < kFewestPairs) return;
    Matrix<double> T = identityMatrix(4);
    trimmedAffineFit(source, target, T);
    const float d = angleStep(slice, T, a);
    // Small steps are applied whole and larger ones cut to the limit: 0.004 is added as it is,
    // -0.3 becomes -0.01.
    if (std::fabs(d) < 0.01)
        slice.fov += d;
    else
        slice.fov += d > 0 ? 0.01 : -0.01;
}

}  // namespace

void correctAngle(sliceData& slice) {
    reconData& state = *pointRef;
    pointCloudResult& model = *cloudResults;
    if (!slice.cid.empty()) {
        const int n = static_cast<int>(slice.hashindices.size());
        const Point3d M = slice.cid[slice.cid.size() / 2].centre;
        std::vector<RayCamera> cameras;
        cameras.reserve(slice.cid.size());
        for (const camRecord& camera : slice.cid) cameras.push_back(rayCamera(camera));

        // The new size must be in place before the blocks index into GlobRes.
        slice.GlobRes.assign(n, Point3d{});
        state.blocks.run(n, [&](int, int begin, int end) {
            retriangulate(state, slice, cameras, M, begin, end);
        });
        // superMedB keeps its length, so the copy stops at the shorter of the two lists.
        for (size_t k = 0; k < slice.superMedB.size() && k < slice.GlobRes.size(); ++k)
            slice.superMedB[k] = slice.GlobRes[k];

        const float a = optionalFloatKey(iterateBlock(), "angleCorr", 1.0f);
        // At least two cameras are needed, as with one the first half would be empty.
        if (!model.fullRun && a != 0.0f && !std::isnan(a) && slice.cid.size() >= 2)
            correctFieldOfView(state, slice, cameras, M, a);
    }
    model.DF_ANGLE = static_cast<float>(slice.fov);
}
