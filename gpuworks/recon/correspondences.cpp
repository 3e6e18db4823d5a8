// reconData::makeCorteg, bpCorteg, makeBpData and cameraCentreFromTracks:
// the tracks the cameras of current see, and their points from the cameras'
// rays.
#include <algorithm>
#include <cmath>

#include "Matrix.h"
#include "Stopwatch.h"
#include "camera_center_search.h"
#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "ray_camera.h"
#include "ray_intersection.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "usable_point.h"

// Lists the tracks whose image span covers enough of the current cameras. Track t spans
// vtable[t].size() images from firstImage[t], and a camera inside the span counts without a look
// at the observation itself.
void reconData::makeCorteg() {
    Stopwatch timer("makeCorteg");
    sliceData& slice = *current;
    slice.hashindicesC.clear();
    const int n = static_cast<int>(slice.cid.size());
    if (n > 0) {
        std::vector<int> ids(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) ids[i] = slice.cid[i].imageIndex;
        // Ten cameras need 4 sightings and forty need 10; with fewer than four cameras no track
        // qualifies.
        const int need = std::max(4, n / 4);
        const int first = ids[0], last = ids[n - 1];
        for (size_t t = 0; t < vtable.size(); ++t) {
            const int s = firstImage[t];
            const int c = static_cast<int>(vtable[t].size());
            // This quick rejection relies on the cameras standing in rising image order. For
            // images 10 to 20, a track over 5 to 9 ends too early, and one that starts at 20 could
            // meet just the last camera, too few to qualify.
            if (last <= s || s + c <= first) continue;
            int seen = 0;
            for (int id : ids) {
                if (id - s >= 0 && id - s < c) ++seen;
            }
            if (seen >= need) slice.hashindicesC.push_back(static_cast<int32_t>(t));
        }
    }
    traceValue(slice.hashindicesC.size(), " current->hashindicesC.size()");
}

void reconData::bpCorteg() {
    Stopwatch timer("bpCorteg");
    // With correction off, bpPoints stays as it was, and makeBpData then filters those earlier
    // points.
    if (!cloudResults->correctionOn) return;
    sliceData& slice = *current;
    // A list that is already filled is used again, so after a change of the slice's cameras
    // makeCorteg has to be run anew.
    if (slice.hashindicesC.empty()) makeCorteg();
    slice.bpPoints.clear();
    std::vector<RayCamera> cameras;
    cameras.reserve(slice.cid.size());
    // The ray cameras are prepared once for all tracks, and cameras[k] stays paired with
    // slice.cid[k].
    for (const camRecord& camera : slice.cid) cameras.push_back(rayCamera(camera));

    std::vector<Point3d> origins, directions;
    for (int32_t t : slice.hashindicesC) {
        origins.clear();
        directions.clear();
        for (size_t k = 0; k < cameras.size(); ++k) {
            Point2f p;
            if (!seenObservation(t, cameras[k].image, p)) continue;
            origins.push_back(cameras[k].centre);
            // The viewing direction is in the camera's frame and is turned into the world frame,
            // where the centres already are.
            directions.push_back(
                rotatePoint(cameras[k].toWorld, viewingDirection(slice.cid[k], p)));
        }
        // A point is stored for every track, however few rays it has, so bpPoints[i] belongs to
        // hashindicesC[i].
        slice.bpPoints.push_back(intersectRays(origins, directions));
    }
}

void reconData::makeBpData() {
    bpCorteg();
    sliceData& slice = *current;
    slice.bpData.clear();
    slice.bpDataColor.clear();
    if (!slice.cid.empty()) {
        // The middle camera stands for the whole slice; of five cameras it is number 2.
        const Point3d C = slice.cid[slice.cid.size() / 2].centre;
        for (const Point3d& p : slice.bpPoints) {
            // Keeps points on the origin's side of the plane through C at right angles to C. For C
            // = (0, 0, 5), a point at z = 1 gives 4 * 5 = 20 and stays, while z = 6 gives -5 and
            // goes.
            if ((C.x - p.x) * C.x + (C.y - p.y) * C.y + (C.z - p.z) * C.z > 0) {
                slice.bpData.push_back(p);
                slice.bpDataColor.push_back(Point3d{255.0, 255.0, 0.0});
            }
        }
    }
    traceValue(slice.bpData.size(), " current->bpData.size()");
}

// Finds the centre of camera k from points paired with tracks by index. The image number comes
// from the given slice but the scales and image centre from current, which is why k must be valid
// in both.
Point3d reconData::cameraCentreFromTracks(const sliceData& slice,
                                          const std::vector<Point3d>& points,
                                          const std::vector<int32_t>& tracks, int k,
                                          double* bestScore) const {
    INVARIANT(points.size() <= tracks.size());
    INVARIANT(k >= 0 && static_cast<size_t>(k) < slice.cid.size());
    INVARIANT(current != nullptr && static_cast<size_t>(k) < current->cid.size());
    const int image = slice.cid[k].imageIndex;
    std::vector<Point3d> accepted;
    std::vector<Point2f> imagePoints;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!isUsablePoint(points[i])) continue;
        Point2f p;
        if (!presentObservation(tracks[i], image, p)) continue;
        // Both lists grow in the same step, so the search receives matching pairs.
        accepted.push_back(points[i]);
        imagePoints.push_back(p);
    }
    const camRecord& camera = current->cid[k];
    return robustCameraCenterP3P(accepted, imagePoints, Point2f{camera.sx, camera.sy},
                                 Point2f{camera.cx, camera.cy}, bestScore);
}
