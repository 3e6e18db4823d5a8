/*
 * Sets up the reconstruction's inputs for a synthetic scene and supplies true surface geometry to
 * compare its output with. Cameras from arcPoses are rendered elsewhere into ScenePictures; the
 * slice is then built from the core poses, while rays are cast with the scene poses, because the
 * ray directions here are formed with y down and z forward.
 */
#include "scene_recon.h"

#include <cmath>
#include <limits>

#include "scene_tracks.h"

namespace scene {

std::vector<Pose> arcPoses(int count) {
    std::vector<Pose> poses;
    const Vec target{0.0, 0.4, 0.2};
    for (int k = 0; k < count; ++k) {
        // A single camera sits at x = 0, which also avoids dividing by zero; five cameras get -1,
        // -0.5, 0, 0.5 and 1.
        const double x = count == 1 ? 0.0 : -1.0 + 2.0 * k / (count - 1);
        const Vec centre{x, -2.2, 1.6};
        const Vec d = target - centre;
        const double yaw = std::atan2(d.x, d.y) * 180.0 / M_PI;
        // Pitch is positive downwards, hence -d.z. At x = 0 the offset is (0, 2.6, -1.4), giving
        // yaw 0 and a pitch of about 28.3 degrees.
        const double pitch = std::atan2(-d.z, std::hypot(d.x, d.y)) * 180.0 / M_PI;
        poses.push_back(Pose::lookingFrom(centre, yaw, pitch));
    }
    return poses;
}

sliceData pictureSlice(const ScenePictures& pictures) {
    sliceData slice;
    slice.fov = pictures.fovDegrees;
    slice.centerX = static_cast<float>(0.5 * pictures.width);
    slice.centerY = static_cast<float>(0.5 * pictures.height);
    for (size_t k = 0; k < pictures.poses.size(); ++k)
        slice.cid.push_back(coreCamera(pictures.poses[k], pictures.width, pictures.height,
                                       pictures.fovDegrees, static_cast<int>(k)));
    return slice;
}

void describePictures(pointCloudResult& model, const ScenePictures& pictures) {
    model.W = pictures.width;
    model.H = pictures.height;
    model.center = Point2f{static_cast<float>(0.5 * pictures.width),
                           static_cast<float>(0.5 * pictures.height)};
    model.DF_ANGLE = static_cast<float>(pictures.fovDegrees);
    model.correctionOn = false;
}

std::vector<Point3d> surfaceSamples(const SyntheticScene& scene, const ScenePictures& pictures,
                                    int camera, int step) {
    const Intrinsics k = coreIntrinsics(pictures.width, pictures.height, pictures.fovDegrees);
    const Pose& pose = pictures.scenePoses[static_cast<size_t>(camera)];
    const Vec centre = pose.centre();
    std::vector<Point3d> points;
    // Samples start half a step in, so step 8 visits 4, 12, 20 and so on. The step must be
    // positive or the loops do not advance.
    for (int y = step / 2; y < pictures.height; y += step) {
        for (int x = step / 2; x < pictures.width; x += step) {
            // The grid counts y upwards but the scene camera counts rows downwards: with height
            // 480, y = 0 is row 479.
            const double row = (pictures.height - 1) - y;
            const Vec direction =
                pose.directionToWorld({(x - k.cx) / k.fx, (row - k.cy) / k.fy, 1.0});
            const RayHit hit = scene.cast(centre, direction);
            if (hit.plane < 0) continue;
            const Vec p = centre + hit.t * direction;
            points.push_back(Point3d{p.x, p.y, p.z});
        }
    }
    return points;
}

double surfaceDistance(const SyntheticScene& scene, const Point3d& from, const Point3d& to) {
    const Vec origin{from.x, from.y, from.z};
    // Unit length makes hit.t a distance in world units; the two points must differ to define a
    // direction.
    const Vec direction = normalized(Vec{to.x - from.x, to.y - from.y, to.z - from.z});
    const RayHit hit = scene.cast(origin, direction);
    return hit.plane < 0 ? std::numeric_limits<double>::infinity() : hit.t;
}

}  // namespace scene
