/*
 * Ray-casts textured rectangles into grey or colour frames with depth, and derives the exact truth
 * to compare them with. The constructor builds one texture per plane and one flat corner list; the
 * other member functions of the scene only read that state. Pixel values, depths and the occlusion
 * test of view all go through cast, so they agree on what is nearest along a ray. render and
 * renderColour share renderPixels and differ in its tinted flag, while planeHomography uses plane
 * and pose geometry alone and casts no rays.
 */
#include "synthetic_scene.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "scene_draws.h"

namespace scene {
namespace {

// The camera-frame direction is left at z = 1, not normalised, so that the ray parameter of a hit
// is its depth. For x = cx and y = cy it is (0, 0, 1), the optical axis.
Vec ray_through(const Intrinsics& camera, const Pose& pose, double x, double y) {
    return pose.directionToWorld({(x - camera.cx) / camera.fx, (y - camera.cy) / camera.fy, 1.0});
}

// Inverse of a 3 x 3 matrix by its adjugate; a singular matrix throws.
void invert3(const double m[3][3], double out[3][3]) {
    // The cofactors of the first row serve twice: they expand the determinant and, divided by it,
    // form the first column of the inverse.
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // The comparison is negated so that a NaN determinant throws as well as one near zero.
    if (!(std::fabs(det) > 1e-300))
        throw std::runtime_error("synthetic scene: singular plane mapping");
    const double r = 1.0 / det;
    out[0][0] = c00 * r;
    out[1][0] = c01 * r;
    out[2][0] = c02 * r;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
}

// round(top v), clamped to 0 .. top.
double quantized(float v, double top) {
    // std::round takes halves away from zero: v = 0.5 with top = 255 gives 127.5 and so 128. The
    // clamp keeps the callers' narrowing casts in range when v lies outside 0 .. 1.
    const double s = std::round(top * v);
    return s < 0.0 ? 0.0 : (s > top ? top : s);
}

}  // namespace

void Homography::apply(double x, double y, double& outX, double& outY) const {
    // w is the third homogeneous coordinate. It varies with the point under a perspective mapping,
    // and the caller must pass points where it is not zero.
    const double w = h[2][0] * x + h[2][1] * y + h[2][2];
    outX = (h[0][0] * x + h[0][1] * y + h[0][2]) / w;
    outY = (h[1][0] * x + h[1][1] * y + h[1][2]) / w;
}

std::vector<uint8_t> Frame::rgb8() const {
    std::vector<uint8_t> out(value.size() * 3);
    for (size_t i = 0; i < value.size(); ++i) {
        const uint8_t g = static_cast<uint8_t>(quantized(value[i], 255.0));
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = g;
    }
    return out;
}

std::vector<uint8_t> ColourFrame::rgb8() const {
    std::vector<uint8_t> out(colour.size() * 3);
    for (size_t i = 0; i < colour.size(); ++i) {
        out[3 * i] = static_cast<uint8_t>(quantized(static_cast<float>(colour[i].x), 255.0));
        out[3 * i + 1] = static_cast<uint8_t>(quantized(static_cast<float>(colour[i].y), 255.0));
        out[3 * i + 2] = static_cast<uint8_t>(quantized(static_cast<float>(colour[i].z), 255.0));
    }
    return out;
}

std::vector<uint16_t> Frame::grey16() const {
    std::vector<uint16_t> out(value.size());
    for (size_t i = 0; i < value.size(); ++i)
        out[i] = static_cast<uint16_t>(quantized(value[i], 65535.0));
    return out;
}

// Corner ids run on across planes and equal the index in sceneCorners: if plane 0 has 40 corners,
// the first of plane 1 gets id 40. textures stays parallel to planeSpecs, which cast relies on
// when it indexes both with p.
SyntheticScene::SyntheticScene(std::vector<PlaneSpec> planes) : planeSpecs(std::move(planes)) {
    for (size_t p = 0; p < planeSpecs.size(); ++p) {
        const PlaneSpec& s = planeSpecs[p];
        textures.emplace_back(s.texture, s.sizeU, s.sizeV);
        for (const PlanePoint& c : textures.back().corners()) {
            SceneCorner corner;
            corner.id = static_cast<int>(sceneCorners.size());
            corner.plane = static_cast<int>(p);
            // The axes are unit vectors, so texture coordinates u and v are already lengths in
            // world units.
            corner.world = s.origin + c.u * s.axisU + c.v * s.axisV;
            sceneCorners.push_back(corner);
        }
    }
}

SyntheticScene SyntheticScene::groundBoxAndWall(uint32_t seed) {
    // Each plane has its own background, so the box stands out from the ground.
    auto texture = [seed](uint32_t salt, double cell, double background) {
        TextureSpec t;
        // The salts 1 to 7 give the planes seeds of their own, and neighbouring scene seeds do not
        // collide: seed 1 uses 7920 to 7926, seed 2 starts at 15839. Unsigned arithmetic wraps, so
        // a large seed is well defined.
        t.seed = seed * 7919u + salt;
        t.cell = cell;
        t.background = background;
        return t;
    };
    const Vec ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
    const double x0 = -0.4, x1 = 0.4, y0 = 0.0, y1 = 0.8, h = 0.5;
    // The order fixes both the plane indices and the corner ids, and the ground has to stay first.
    // The box needs no bottom because the ground runs on beneath it.
    std::vector<PlaneSpec> planes = {
        {"ground", {-4.0, -2.0, 0.0}, ex, ey, 8.0, 4.0, texture(1, 0.35, 0.45), {1.0, 0.85, 0.6}},
        {"wall", {-4.0, 2.0, 0.0}, ex, ez, 8.0, 2.5, texture(2, 0.35, 0.5), {0.7, 0.8, 1.0}},
        {"box top", {x0, y0, h}, ex, ey, x1 - x0, y1 - y0, texture(3, 0.2, 0.55), {1.0, 0.5, 0.5}},
        {"box front", {x0, y0, 0.0}, ex, ez, x1 - x0, h, texture(4, 0.2, 0.4), {0.5, 1.0, 0.5}},
        {"box back", {x0, y1, 0.0}, ex, ez, x1 - x0, h, texture(5, 0.2, 0.4), {0.5, 0.5, 1.0}},
        {"box left", {x0, y0, 0.0}, ey, ez, y1 - y0, h, texture(6, 0.2, 0.5), {1.0, 1.0, 0.5}},
        {"box right", {x1, y0, 0.0}, ey, ez, y1 - y0, h, texture(7, 0.2, 0.5), {0.5, 1.0, 1.0}},
    };
    return SyntheticScene(std::move(planes));
}

RayHit SyntheticScene::cast(Vec origin, Vec direction) const {
    RayHit best;
    // Infinity lets the first valid hit win, and it remains in t when nothing is hit.
    best.t = std::numeric_limits<double>::infinity();
    for (size_t p = 0; p < planeSpecs.size(); ++p) {
        const PlaneSpec& s = planeSpecs[p];
        const Vec n = cross(s.axisU, s.axisV);
        const double along = dot(n, direction);
        // The ray runs parallel to the plane, so there is no single intersection to divide for.
        if (along == 0.0) continue;
        const double t = dot(n, s.origin - origin) / along;
        // Hits at or behind the origin are dropped, and on equal t the plane with the lower index
        // stays. The sign of the normal cancels in t, which makes both sides of a rectangle
        // visible.
        if (!(t > 0.0) || t >= best.t) continue;
        const Vec hit = origin + t * direction - s.origin;
        // With unit, orthogonal axes the dot products are the rectangle coordinates. A ground hit
        // at the world origin is (4, 2) from the corner (-4, -2), inside 8 x 4; the borders count
        // as inside.
        const double a = dot(hit, s.axisU), b = dot(hit, s.axisV);
        if (a < 0.0 || a > s.sizeU || b < 0.0 || b > s.sizeV) continue;
        best.plane = static_cast<int>(p);
        best.t = t;
        best.value = textures[p].value(a, b);
    }
    return best;
}

Vec SyntheticScene::sample(const Intrinsics& camera, const Pose& pose, Vec centre, double x,
                           double y, double sky, bool tinted) const {
    const RayHit hit = cast(centre, ray_through(camera, pose, x, y));
    if (hit.plane < 0) return {sky, sky, sky};
    if (!tinted) return {hit.value, hit.value, hit.value};
    const Vec& tint = planeSpecs[static_cast<size_t>(hit.plane)].tint;
    return {hit.value * tint.x, hit.value * tint.y, hit.value * tint.z};
}

void SyntheticScene::renderPixels(const Intrinsics& camera, const Pose& pose,
                                  const RenderSpec& spec, bool tinted, std::vector<Vec>& colour,
                                  std::vector<float>& depth) const {
    const int width = camera.width > 0 ? camera.width : 0;
    const int height = camera.height > 0 ? camera.height : 0;
    const size_t count = static_cast<size_t>(width) * height;
    colour.assign(count, Vec{});
    depth.assign(count, 0.0f);
    const int s = spec.supersample < 1 ? 1 : spec.supersample;
    const Vec centre = pose.centre();
    // One generator serves the whole frame in row-major pixel order, so a change to the loops
    // would change which pixel gets which draw.
    Draws noise(spec.noiseSeed);
    auto clamped = [](double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            Vec sum;
            for (int j = 0; j < s; ++j) {
                for (int i = 0; i < s; ++i) {
                    // The offsets are centred on the pixel: s = 4 gives -0.375, -0.125, 0.125 and
                    // 0.375, and s = 1 gives 0, the pixel centre itself.
                    sum = sum + sample(camera, pose, centre, c - 0.5 + (i + 0.5) / s,
                                       r - 0.5 + (j + 0.5) / s, spec.sky, tinted);
                }
            }
            const double samples = s * s;
            Vec v{sum.x / samples, sum.y / samples, sum.z / samples};
            if (spec.noise > 0.0) {
                if (tinted) {
                    // Braced initialisers are evaluated left to right, so the draws go to red,
                    // green and blue in that order. The grey branch takes one draw per pixel and
                    // keeps the channels equal.
                    v = v + Vec{spec.noise * noise.normal(), spec.noise * noise.normal(),
                                spec.noise * noise.normal()};
                } else {
                    const double n = spec.noise * noise.normal();
                    v = v + Vec{n, n, n};
                }
            }
            const size_t k = static_cast<size_t>(r) * width + c;
            colour[k] = Vec{clamped(v.x), clamped(v.y), clamped(v.z)};
            // Depth comes from one ray through the pixel centre. A mean over the samples would, at
            // an edge, give a depth that lies on neither surface.
            const RayHit hit = cast(centre, ray_through(camera, pose, c, r));
            depth[k] =
                hit.plane < 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(hit.t);
        }
    }
}

Frame SyntheticScene::render(const Intrinsics& camera, const Pose& pose,
                             const RenderSpec& spec) const {
    Frame f;
    f.width = camera.width;
    f.height = camera.height;
    std::vector<Vec> colour;
    renderPixels(camera, pose, spec, false, colour, f.depth);
    f.value.resize(colour.size());
    // Without tint the three channels are equal, noise included, so x alone carries the grey
    // value.
    for (size_t k = 0; k < colour.size(); ++k) f.value[k] = static_cast<float>(colour[k].x);
    return f;
}

ColourFrame SyntheticScene::renderColour(const Intrinsics& camera, const Pose& pose,
                                         const RenderSpec& spec) const {
    ColourFrame f;
    f.width = camera.width;
    f.height = camera.height;
    renderPixels(camera, pose, spec, true, f.colour, f.depth);
    return f;
}

std::vector<CornerView> SyntheticScene::view(const Intrinsics& camera, const Pose& pose) const {
    std::vector<CornerView> out;
    out.reserve(sceneCorners.size());
    const Vec centre = pose.centre();
    for (const SceneCorner& corner : sceneCorners) {
        CornerView v;
        v.id = corner.id;
        // When this fails, inImage and occluded keep their default false, so occluded means
        // something only together with inFront.
        v.inFront = project(camera, pose, corner.world, v.x, v.y, v.depth);
        if (v.inFront) {
            v.inImage =
                v.x >= 0.0 && v.x <= camera.width - 1 && v.y >= 0.0 && v.y <= camera.height - 1;
            // Another plane hit clearly before the corner hides it.
            const RayHit hit = cast(centre, corner.world - centre);
            v.occluded = hit.plane >= 0 && hit.plane != corner.plane && hit.t < 1.0 - 1e-6;
        }
        out.push_back(v);
    }
    return out;
}

Homography SyntheticScene::planeHomography(int plane, const Intrinsics& camera, const Pose& from,
                                           const Pose& to) const {
    // A negative index converts to a huge size_t, so at() throws for it just as for one past the
    // end.
    const PlaneSpec& s = planeSpecs.at(static_cast<size_t>(plane));
    // G maps plane coordinates (a, b, 1) to image points of a pose.
    auto mapping = [&](const Pose& pose, double g[3][3]) {
        // toCamera also adds the translation, which must not act on a direction; subtracting
        // pose.t leaves the rotated axis. A plane point is then o + a u + b v in the camera frame,
        // hence the column order.
        const Vec u = pose.toCamera(s.axisU) - pose.t;
        const Vec v = pose.toCamera(s.axisV) - pose.t;
        const Vec o = pose.toCamera(s.origin);
        const Vec cols[3] = {u, v, o};
        for (int c = 0; c < 3; ++c) {
            g[0][c] = camera.fx * cols[c].x + camera.cx * cols[c].z;
            g[1][c] = camera.fy * cols[c].y + camera.cy * cols[c].z;
            g[2][c] = cols[c].z;
        }
    };
    double gFrom[3][3], gTo[3][3], inverse[3][3];
    mapping(from, gFrom);
    mapping(to, gTo);
    // This throws when the camera centre of `from` lies in the plane, which is then seen edge-on.
    // The product below goes from the first image back to the plane and on to the second image.
    invert3(gFrom, inverse);
    Homography h;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            h.h[i][j] =
                gTo[i][0] * inverse[0][j] + gTo[i][1] * inverse[1][j] + gTo[i][2] * inverse[2][j];
        }
    }
    // A homography is defined up to a factor, so it is scaled to h[2][2] = 1; with equal poses
    // that gives the identity up to rounding. A zero entry leaves it unscaled, and apply still
    // works because the factor cancels.
    const double scale = h.h[2][2];
    if (scale != 0.0) {
        for (auto& row : h.h) {
            for (double& e : row) e /= scale;
        }
    }
    return h;
}

}  // namespace scene
