/*
 * Renders a synthetic scene from a list of poses and writes numbered JPEG files for the
 * reconstruction to read. The renderer takes each pose in the scene's convention; the result keeps
 * that pose beside its corePose conversion, so a caller can use either.
 */
#include "scene_pictures.h"

#include <cstdio>
#include <stdexcept>

#include "jpeg_file.h"
#include "scene_tracks.h"

namespace scene {

ScenePictures writeScenePictures(const SyntheticScene& scene, int width, int height,
                                 double fovDegrees, const std::vector<Pose>& scenePoses,
                                 const std::string& directory, const std::string& stem,
                                 const PictureOptions& options) {
    ScenePictures pictures;
    pictures.width = width;
    pictures.height = height;
    pictures.fovDegrees = fovDegrees;
    // Only the render grows with the scale: at scale 2 a 640 x 480 frame is drawn at 1280 x 960,
    // while pictures.width stays 640 and the field of view is unchanged.
    const Intrinsics camera =
        coreIntrinsics(options.scale * width, options.scale * height, fovDegrees);
    for (size_t k = 0; k < scenePoses.size(); ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", static_cast<int>(k));
        const std::string file = directory + "/" + stem + number + ".jpg";
        const ColourFrame frame = scene.renderColour(camera, scenePoses[k], options.render);
        const std::vector<uint8_t> rgb = frame.rgb8();
        if (write_JPEG_file(file.c_str(), options.quality, static_cast<unsigned>(frame.width),
                            static_cast<unsigned>(frame.height), true, rgb.data()) != 1)
            throw std::runtime_error("scene pictures: cannot write " + file);
        // Index k means the same picture in all three lists.
        pictures.files.push_back(file);
        pictures.poses.push_back(corePose(scenePoses[k]));
        pictures.scenePoses.push_back(scenePoses[k]);
    }
    return pictures;
}

}  // namespace scene
