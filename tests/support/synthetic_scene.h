#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene_camera.h"
#include "scene_texture.h"
#include "scene_vector.h"

// A synthetic world of textured rectangles for tests of corner, registration,
// edge and reconstruction code: ray-cast frames of any size with exact ground
// truth. Conventions (pixel centres, y down, world z up, depth) are those of
// scene_camera.h. Plane 0 is the ground by convention; the sequence's
// frame-to-frame homography is that plane's.
namespace scene {

// A rectangle origin + a axisU + b axisV, 0 <= a <= sizeU, 0 <= b <= sizeV,
// axisU and axisV unit and orthogonal; visible from both sides. Its texture
// lies in (a, b). In colour renders a texture value v shows as v times the
// plane's tint (red, green, blue).
struct PlaneSpec {
    std::string name;
    Vec origin;
    Vec axisU{1.0, 0.0, 0.0};
    Vec axisV{0.0, 1.0, 0.0};
    double sizeU = 1.0;
    double sizeV = 1.0;
    TextureSpec texture;
    Vec tint{1.0, 1.0, 1.0};
};

// A ground-truth corner: corner `index` of the texture of `plane`, in the world.
struct SceneCorner {
    int id = 0;
    int plane = 0;
    Vec world;
};

// The nearest plane along a ray: `t` is the ray parameter (the depth for a
// camera ray of camera-frame z 1); plane -1 when nothing is hit.
struct RayHit {
    int plane = -1;
    double t = 0.0;
    double value = 0.0;
};

struct RenderSpec {
    // s x s samples per pixel, evenly spread over the pixel's area.
    int supersample = 4;
    // Grey value of rays that hit nothing.
    double sky = 0.6;
    // Standard deviation of added Gaussian noise (grey units); 0 for none.
    double noise = 0.0;
    uint32_t noiseSeed = 7;
};

// One rendered frame: grey values in [0, 1] and the depth (camera-frame z)
// along each pixel-centre ray, +inf where nothing is hit; row-major.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<float> value;
    std::vector<float> depth;

    // RGB bytes (R = G = B = round(255 v)), 3 per pixel, rows top to bottom.
    std::vector<uint8_t> rgb8() const;
    // One 16-bit sample round(65535 v) per pixel.
    std::vector<uint16_t> grey16() const;
};

// A colour render: red, green and blue in [0, 1] per pixel (x = red, y =
// green, z = blue), row-major, rows top to bottom; depth as in Frame.
struct ColourFrame {
    int width = 0;
    int height = 0;
    std::vector<Vec> colour;
    std::vector<float> depth;

    // RGB bytes round(255 c), 3 per pixel, rows top to bottom.
    std::vector<uint8_t> rgb8() const;
};

// A ground-truth corner as one camera sees it. Visible: in front of the
// camera, its projection inside the image (pixel centres 0 .. width - 1 and
// 0 .. height - 1) and no other plane between it and the camera.
struct CornerView {
    int id = 0;
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
    bool inFront = false;
    bool inImage = false;
    bool occluded = false;
    bool visible() const { return inFront && inImage && !occluded; }
};

// 3 x 3 row-major, mapping image points (x, y, 1) of one frame to another.
struct Homography {
    double h[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    void apply(double x, double y, double& outX, double& outY) const;
};

class SyntheticScene {
public:
    explicit SyntheticScene(std::vector<PlaneSpec> planes);

    // Ground (plane 0, z = 0, 8 x 4 m from (-4, -2)), a wall standing at
    // y = 2 behind it and an open box of 0.8 x 0.8 x 0.5 m (top and four
    // sides) at the middle; textures seeded from `seed`; each plane has a
    // tint of its own.
    static SyntheticScene groundBoxAndWall(uint32_t seed = 1);

    const std::vector<PlaneSpec>& planes() const { return planeSpecs; }
    const std::vector<SceneCorner>& corners() const { return sceneCorners; }

    RayHit cast(Vec origin, Vec direction) const;
    Frame render(const Intrinsics& camera, const Pose& pose, const RenderSpec& spec = {}) const;
    // As render, each sample tinted by its plane (the sky grey); the noise
    // is drawn per channel.
    ColourFrame renderColour(const Intrinsics& camera, const Pose& pose,
                             const RenderSpec& spec = {}) const;
    // Every scene corner as the camera sees it, in the order of corners().
    std::vector<CornerView> view(const Intrinsics& camera, const Pose& pose) const;
    // The homography that plane `plane` induces from the image of `from` to
    // the image of `to`.
    Homography planeHomography(int plane, const Intrinsics& camera, const Pose& from,
                               const Pose& to) const;

private:
    // The tinted value seen along a camera-frame ray through image point
    // (x, y); all three channels the texture value with `tinted` false.
    Vec sample(const Intrinsics& camera, const Pose& pose, Vec centre, double x, double y,
               double sky, bool tinted) const;
    // Supersampled samples and pixel-centre depths of every pixel.
    void renderPixels(const Intrinsics& camera, const Pose& pose, const RenderSpec& spec,
                      bool tinted, std::vector<Vec>& colour, std::vector<float>& depth) const;

    std::vector<PlaneSpec> planeSpecs;
    std::vector<PlaneTexture> textures;
    std::vector<SceneCorner> sceneCorners;
};

}  // namespace scene
