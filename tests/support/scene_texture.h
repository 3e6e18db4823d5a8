#pragma once

#include <cstdint>
#include <vector>

// A seeded texture of separate features on a rectangle of `sizeU` x `sizeV`
// metres, in plane coordinates (u, v), both from 0. The rectangle is cut into
// square cells of `cell` metres; a cell holds at most one feature, kept at
// least `margin` x cell inside it, so no two features touch and none reaches
// the rectangle's edge:
//   - a block: an axis-aligned rectangle of one grey value, whose four
//     corners are clean L-corners (the texture's ground-truth corners);
//   - a blob: a soft disc (Gaussian profile), no corner;
//   - a line: a thin straight bar at any angle, no corner.
// Block values lie below 0.2 or above 0.75; against a `background` within
// 0.45 +- 0.05 every corner has a contrast of at least 0.2. Values lie in [0, 1].
// The same spec and size always give the same texture.
namespace scene {

struct TextureSpec {
    uint32_t seed = 1;
    double cell = 0.25;
    double margin = 0.12;
    double background = 0.45;
    // Shares of the cells by kind; the rest stay empty.
    double blocks = 0.55;
    double blobs = 0.2;
    double lines = 0.15;
    // Block sides and blob diameters, as fractions of the cell.
    double minSize = 0.35;
    double maxSize = 0.7;
    double lineWidth = 0.012;
};

enum class FeatureKind { none, block, blob, line };

// block: rectangle [u0, u1] x [v0, v1]; blob: centre (u0, v0), radius u1;
// line: from (u0, v0) to (u1, v1).
struct TextureFeature {
    FeatureKind kind = FeatureKind::none;
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    double value = 0.0;
};

struct PlanePoint {
    double u = 0.0;
    double v = 0.0;
};

class PlaneTexture {
public:
    PlaneTexture(const TextureSpec& spec, double sizeU, double sizeV);

    // The grey value at (u, v); the background outside the rectangle.
    double value(double u, double v) const;
    // The four corners of every block, block by block in cell order
    // (u0 v0, u1 v0, u1 v1, u0 v1).
    std::vector<PlanePoint> corners() const;
    const std::vector<TextureFeature>& features() const { return cells; }

private:
    double featureValue(const TextureFeature& f, double u, double v) const;

    TextureSpec spec;
    int cellsU = 0;
    int cellsV = 0;
    std::vector<TextureFeature> cells;  // row-major, cellsU per row of v
};

}  // namespace scene
