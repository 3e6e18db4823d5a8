/*
 * Renders a camera path through a synthetic scene into frames with matching ground truth, and
 * writes both to disk. SceneSequence::make fills its per-frame lists in step, so one index selects
 * the pose, image, corner views and ground homography of a frame. The writers rely on that pairing
 * and report failure through their return value, leaving files already written in place.
 */
#include "scene_sequence.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>

namespace scene {

SceneSequence SceneSequence::make(const SyntheticScene& scene, const Intrinsics& camera,
                                  const CameraPath& path, int count, const RenderSpec& spec) {
    SceneSequence s;
    s.camera = camera;
    for (int k = 0; k < count; ++k) {
        s.poses.push_back(path.pose(k));
        RenderSpec frameSpec = spec;
        // Each frame gets its own noise seed, for example 7, 8, 9 from a base of 7; a shared seed
        // would repeat the same noise pattern in every frame.
        frameSpec.noiseSeed = spec.noiseSeed + static_cast<uint32_t>(k);
        s.frames.push_back(scene.render(camera, s.poses.back(), frameSpec));
        s.views.push_back(scene.view(camera, s.poses.back()));
        // Plane 0 is the ground. The pose of frame k is already stored at this point, so both
        // poses of the pair can be read from the list.
        s.groundFromPrevious.push_back(
            k == 0 ? Homography{} : scene.planeHomography(0, camera, s.poses[k - 1], s.poses[k]));
    }
    return s;
}

void write_truth_text(std::ostream& out, const SyntheticScene& scene,
                      const SceneSequence& sequence) {
    // max_digits10 is 17 for an IEEE double, enough to read back the identical value. The stream
    // belongs to the caller, so its old precision is kept and restored at the end.
    const std::streamsize precision = out.precision(std::numeric_limits<double>::max_digits10);
    const Intrinsics& k = sequence.camera;
    out << "intrinsics " << k.width << ' ' << k.height << ' ' << k.fx << ' ' << k.fy << ' ' << k.cx
        << ' ' << k.cy << '\n';
    for (const SceneCorner& c : scene.corners()) {
        out << "corner " << c.id << ' ' << c.plane << ' ' << c.world.x << ' ' << c.world.y << ' '
            << c.world.z << '\n';
    }
    for (size_t f = 0; f < sequence.poses.size(); ++f) {
        out << "frame " << f << '\n';
        const Pose& p = sequence.poses[f];
        out << "pose";
        for (const auto& row : p.R) {
            for (double e : row) out << ' ' << e;
        }
        out << ' ' << p.t.x << ' ' << p.t.y << ' ' << p.t.z << '\n';
        out << "homography";
        for (const auto& row : sequence.groundFromPrevious[f].h) {
            for (double e : row) out << ' ' << e;
        }
        out << '\n';
        for (const CornerView& v : sequence.views[f]) {
            // Corners behind the camera have no meaningful image position. Those in front but not
            // visible are still written, with a final 0.
            if (!v.inFront) continue;
            out << "view " << v.id << ' ' << v.x << ' ' << v.y << ' ' << v.depth << ' '
                << (v.visible() ? 1 : 0) << '\n';
        }
    }
    out.precision(precision);
}

bool write_frame_file(const std::string& path, const Frame& frame, int bits) {
    // Checked before opening, so an unsupported depth neither creates a file nor truncates an
    // existing one.
    if (bits != 8 && bits != 16) return false;
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    if (bits == 8) {
        out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
        const std::vector<uint8_t> rgb = frame.rgb8();
        out.write(reinterpret_cast<const char*>(rgb.data()),
                  static_cast<std::streamsize>(rgb.size()));
    } else {
        out << "P5\n" << frame.width << ' ' << frame.height << "\n65535\n";
        for (uint16_t s : frame.grey16()) {
            // The high byte goes first whatever the machine's byte order: 0x1234 is written as
            // 0x12, 0x34.
            const char bytes[2] = {static_cast<char>(s >> 8), static_cast<char>(s & 0xff)};
            out.write(bytes, 2);
        }
    }
    // Closing flushes the buffer, so a late write error such as a full disk shows in the stream
    // state only after this call.
    out.close();
    return static_cast<bool>(out);
}

bool write_depth_text(const std::string& path, const Frame& frame) {
    std::ofstream out(path);
    if (!out) return false;
    // Nine significant digits are enough to restore a 32-bit float exactly.
    out << "depth " << frame.width << ' ' << frame.height << '\n' << std::setprecision(9);
    for (int r = 0; r < frame.height; ++r) {
        for (int c = 0; c < frame.width; ++c) {
            out << (c ? " " : "") << frame.depth[static_cast<size_t>(r) * frame.width + c];
        }
        out << '\n';
    }
    out.close();
    return static_cast<bool>(out);
}

std::string frame_file_name(const std::string& directory, const std::string& stem, int index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", index);
    // The extension is the same for both bit depths, so a reader must tell P6 from P5 by the
    // header.
    return directory + "/" + stem + digits + ".ppm";
}

bool write_sequence_files(const std::string& directory, const std::string& stem,
                          const SyntheticScene& scene, const SceneSequence& sequence, int bits) {
    for (size_t k = 0; k < sequence.frames.size(); ++k) {
        if (!write_frame_file(frame_file_name(directory, stem, static_cast<int>(k)),
                              sequence.frames[k], bits)) {
            return false;
        }
    }
    // The truth is written last, after the frames have succeeded.
    std::ofstream truth(directory + "/" + stem + "_truth.txt");
    if (!truth) return false;
    write_truth_text(truth, scene, sequence);
    truth.close();
    return static_cast<bool>(truth);
}

}  // namespace scene
