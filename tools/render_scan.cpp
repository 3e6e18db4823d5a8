// Renders the bundled scan: a camera circling the box of the synthetic
// ground, box and wall scene (tests/support), its pictures as JPEG files
// and the ground truth beside them.
//
//   render_scan DIRECTORY [FRAMES [WIDTH HEIGHT]]
//
// writes DIRECTORY/scan0000.jpg ... (FRAMES of WIDTH x HEIGHT, 40 of
// 320 x 240 by default, quality 95) and DIRECTORY/scan_truth.txt:
//   frame W H FOV                      the vertical field of view, degrees
//   plane NAME ox oy oz ux uy uz vx vy vz su sv   each rectangle of the scene
//   camera FILE r00 .. r22 t0 t1 t2    world to camera in the reconstruction's
//                                      convention (y up, looking along -z)
// The camera moves on an arc about the box, 0.7 degrees a frame, rising by
// 1 cm a frame as it goes, so that image points move by about a pixel from
// frame to frame; the rise turns the camera about a second axis, which lets
// the reconstruction tell the field of view from the depth.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene_pictures.h"
#include "synthetic_scene.h"

namespace {

constexpr double kFov = 46.8;
constexpr double kDegreesPerFrame = 0.7;
constexpr double kRisePerFrame = 0.01;
constexpr double kRadius = 3.0;
constexpr double kHeight = 1.6;
const scene::Vec kTarget{0.0, 0.6, 0.25};

// Frame k of `count` on the arc, centred on heading 0 (looking along +y),
// looking at the box.
scene::Pose arcPose(int k, int count) {
    const double heading = (k - 0.5 * (count - 1)) * kDegreesPerFrame;
    const double a = heading * M_PI / 180.0;
    const double height = kHeight + (k - 0.5 * (count - 1)) * kRisePerFrame;
    const scene::Vec centre{kTarget.x - kRadius * std::sin(a), kTarget.y - kRadius * std::cos(a),
                            height};
    const double pitch = std::atan2(height - kTarget.z, kRadius) * 180.0 / M_PI;
    return scene::Pose::lookingFrom(centre, heading, pitch);
}

void writeTruth(const std::string& path, const scene::SyntheticScene& world,
                const scene::ScenePictures& pictures) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(out, "frame %d %d %.17g\n", pictures.width, pictures.height, pictures.fovDegrees);
    for (const scene::PlaneSpec& p : world.planes()) {
        std::string name = p.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        std::fprintf(out,
                     "plane %s %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                     name.c_str(), p.origin.x, p.origin.y, p.origin.z, p.axisU.x, p.axisU.y,
                     p.axisU.z, p.axisV.x, p.axisV.y, p.axisV.z, p.sizeU, p.sizeV);
    }
    for (size_t k = 0; k < pictures.files.size(); ++k) {
        const scene::Pose& pose = pictures.poses[k];
        const std::string& file = pictures.files[k];
        std::fprintf(out, "camera %s", file.substr(file.find_last_of('/') + 1).c_str());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) std::fprintf(out, " %.17g", pose.R[r][c]);
        std::fprintf(out, " %.17g %.17g %.17g\n", pose.t.x, pose.t.y, pose.t.z);
    }
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: render_scan DIRECTORY [FRAMES [WIDTH HEIGHT]]\n");
        return 2;
    }
    const std::string directory = argv[1];
    const int frames = argc > 2 ? std::atoi(argv[2]) : 40;
    const int width = argc > 3 ? std::atoi(argv[3]) : 320;
    const int height = argc > 4 ? std::atoi(argv[4]) : 240;
    if (frames < 1 || frames > 10000 || width < 16 || height < 16 || width > 4096 ||
        height > 4096) {
        std::fprintf(stderr, "render_scan: FRAMES 1 to 10000, WIDTH and HEIGHT 16 to 4096\n");
        return 2;
    }
    try {
        const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
        std::vector<scene::Pose> poses;
        for (int k = 0; k < frames; ++k) poses.push_back(arcPose(k, frames));
        scene::PictureOptions options;
        options.quality = 95;
        options.render.supersample = 4;
        const scene::ScenePictures pictures = scene::writeScenePictures(
            world, width, height, kFov, poses, directory, "scan", options);
        writeTruth(directory + "/scan_truth.txt", world, pictures);
        std::printf("%d pictures of %d x %d and %s/scan_truth.txt\n", frames, width, height,
                    directory.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render_scan: %s\n", e.what());
        return 1;
    }
    return 0;
}
