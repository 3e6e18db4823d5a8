/*
 * Builds a grey-value pattern of blocks, blobs and lines from a seed and evaluates it at points of
 * a plane. The constructor fills a row-major grid with at most one feature per cell, kept inside
 * the cell's margin. That lets value() look up the cell under a point and ask featureValue() about
 * that one feature, without checking neighbours. corners() reads the same grid, so the ground
 * truth matches what value() shows.
 */
#include "scene_texture.h"

#include <algorithm>
#include <cmath>

#include "scene_draws.h"

namespace scene {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The cell counts truncate, so a remainder at the far edge stays background: 1.1 m at a cell of
// 0.25 gives 4 cells and a plain strip from 1.0 on.
PlaneTexture::PlaneTexture(const TextureSpec& spec, double sizeU, double sizeV)
    : spec(spec),
      cellsU(std::max(0, static_cast<int>(sizeU / spec.cell))),
      cellsV(std::max(0, static_cast<int>(sizeV / spec.cell))) {
    Draws draw(spec.seed);
    cells.resize(static_cast<size_t>(cellsU) * cellsV);
    const double inner = spec.cell * (1.0 - 2.0 * spec.margin);
    for (int j = 0; j < cellsV; ++j) {
        for (int i = 0; i < cellsU; ++i) {
            TextureFeature& f = cells[static_cast<size_t>(j) * cellsU + i];
            // The kind and the grey draws are made for empty cells too. All cells share one
            // sequence, so adding, dropping or reordering a draw changes the texture of a given
            // seed.
            const double kind = draw.next();
            const double u = i * spec.cell + spec.margin * spec.cell;
            const double v = j * spec.cell + spec.margin * spec.cell;
            const double dark = draw.between(0.03, 0.2);
            const double bright = draw.between(0.75, 0.97);
            f.value = draw.next() < 0.5 ? dark : bright;
            if (kind < spec.blocks) {
                f.kind = FeatureKind::block;
                const double w = inner * draw.between(spec.minSize, spec.maxSize);
                const double h = inner * draw.between(spec.minSize, spec.maxSize);
                f.u0 = u + draw.between(0.0, inner - w);
                f.v0 = v + draw.between(0.0, inner - h);
                f.u1 = f.u0 + w;
                f.v1 = f.v0 + h;
            } else if (kind < spec.blocks + spec.blobs) {
                f.kind = FeatureKind::blob;
                const double r = 0.5 * inner * draw.between(spec.minSize, spec.maxSize);
                f.u0 = u + draw.between(r, inner - r);
                f.v0 = v + draw.between(r, inner - r);
                f.u1 = r;
            } else if (kind < spec.blocks + spec.blobs + spec.lines) {
                f.kind = FeatureKind::line;
                const double angle = draw.between(0.0, kPi);
                // Subtracting the line width keeps the bar's thick ends inside the margin at any
                // angle: with the defaults inner is 0.19, half is at most 0.089, and half the
                // width (0.006) brings it to 0.095, which is inner / 2.
                const double half = 0.5 * (inner - spec.lineWidth) * draw.between(0.6, 1.0);
                const double cu = u + 0.5 * inner, cv = v + 0.5 * inner;
                f.u0 = cu - half * std::cos(angle);
                f.v0 = cv - half * std::sin(angle);
                f.u1 = cu + half * std::cos(angle);
                f.v1 = cv + half * std::sin(angle);
            }
        }
    }
}

double PlaneTexture::featureValue(const TextureFeature& f, double u, double v) const {
    switch (f.kind) {
        case FeatureKind::block:
            return (u >= f.u0 && u < f.u1 && v >= f.v0 && v < f.v1) ? f.value : spec.background;
        case FeatureKind::blob: {
            const double d2 = (u - f.u0) * (u - f.u0) + (v - f.v0) * (v - f.v0);
            if (d2 >= f.u1 * f.u1) return spec.background;
            // With sigma at half the radius, the weight falls from 1 at the centre to exp(-2),
            // about 0.14, at the rim.
            const double sigma = 0.5 * f.u1;
            const double w = std::exp(-d2 / (2.0 * sigma * sigma));
            return spec.background + (f.value - spec.background) * w;
        }
        case FeatureKind::line: {
            const double du = f.u1 - f.u0, dv = f.v1 - f.v0;
            const double len2 = du * du + dv * dv;
            // s is the position along the bar, 0 at its start and 1 at its end; off below is the
            // distance across it.
            const double s = ((u - f.u0) * du + (v - f.v0) * dv) / len2;
            if (s < 0.0 || s > 1.0) return spec.background;
            const double off = std::fabs((u - f.u0) * dv - (v - f.v0) * du) / std::sqrt(len2);
            return off <= 0.5 * spec.lineWidth ? f.value : spec.background;
        }
        case FeatureKind::none:
            break;
    }
    return spec.background;
}

double PlaneTexture::value(double u, double v) const {
    // Tested before the casts, which round towards zero and would put u = -0.1 into cell 0. The
    // negated form also sends NaN to the background.
    if (!(u >= 0.0 && v >= 0.0)) return spec.background;
    const int i = static_cast<int>(u / spec.cell);
    const int j = static_cast<int>(v / spec.cell);
    if (i >= cellsU || j >= cellsV) return spec.background;
    return featureValue(cells[static_cast<size_t>(j) * cellsU + i], u, v);
}

std::vector<PlanePoint> PlaneTexture::corners() const {
    std::vector<PlanePoint> out;
    for (const TextureFeature& f : cells) {
        // The other kinds keep a radius or an end point in u1 and v1, which would give false
        // corners.
        if (f.kind != FeatureKind::block) continue;
        out.push_back({f.u0, f.v0});
        out.push_back({f.u1, f.v0});
        out.push_back({f.u1, f.v1});
        out.push_back({f.u0, f.v1});
    }
    return out;
}

}  // namespace scene
