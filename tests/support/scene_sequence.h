#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "synthetic_scene.h"

// A camera moving through a synthetic scene: the rendered frames and the
// ground truth of each, in memory, as text and as files.
namespace scene {

struct SceneSequence {
    Intrinsics camera;
    std::vector<Pose> poses;
    std::vector<Frame> frames;
    // Per frame, every scene corner as that frame's camera sees it.
    std::vector<std::vector<CornerView>> views;
    // Per frame, the ground plane's homography from the previous frame's
    // image to this one's (the identity for frame 0).
    std::vector<Homography> groundFromPrevious;

    // Renders `count` frames of `path`.
    static SceneSequence make(const SyntheticScene& scene, const Intrinsics& camera,
                              const CameraPath& path, int count, const RenderSpec& spec = {});
};

// The ground truth as text, one record per line, numbers in full precision:
//   intrinsics W H fx fy cx cy
//   corner ID PLANE X Y Z                      (every scene corner)
//   frame K
//   pose r00 r01 r02 r10 r11 r12 r20 r21 r22 t0 t1 t2   (world to camera)
//   homography h00 .. h22                      (ground, previous to this frame)
//   view ID x y depth visible                  (corners in front of the camera)
void write_truth_text(std::ostream& out, const SyntheticScene& scene,
                      const SceneSequence& sequence);

// A frame as a binary Netpbm file: 8 bits P6 (grey in R, G and B), 16 bits
// P5 with maxval 65535 (most significant byte first). False when the file
// cannot be written or `bits` is neither 8 nor 16.
bool write_frame_file(const std::string& path, const Frame& frame, int bits);

// The depth of a frame as text: "depth W H", then one row of W values per
// line ("inf" where nothing is hit).
bool write_depth_text(const std::string& path, const Frame& frame);

// Numbered frame names: directory + "/" + stem + four digits + ".ppm".
std::string frame_file_name(const std::string& directory, const std::string& stem, int index);

// Writes every frame as frame_file_name(directory, stem, k) and the truth as
// directory + "/" + stem + "_truth.txt". False at the first failure.
bool write_sequence_files(const std::string& directory, const std::string& stem,
                          const SyntheticScene& scene, const SceneSequence& sequence, int bits);

}  // namespace scene
