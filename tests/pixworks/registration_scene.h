#pragma once

// Synthetic corner-feature lists for the registration tests and benchmark:
// a second list that is a known affine map of the first, with noise,
// features without partner and descriptors far apart.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "CornerFeature.h"
#include "Matrix.h"
#include "vectors.h"

// (x, y) -> (m0 x + m1 y + m2, m3 x + m4 y + m5), in double.
struct AffineMap {
    double m[6] = {1, 0, 0, 0, 1, 0};

    Point2f apply(Point2f p) const {
        return Point2f{static_cast<float>(m[0] * p.x + m[1] * p.y + m[2]),
                       static_cast<float>(m[3] * p.x + m[4] * p.y + m[5])};
    }
    AffineMap inverse() const {
        const double det = m[0] * m[4] - m[1] * m[3];
        AffineMap r;
        r.m[0] = m[4] / det;
        r.m[1] = -m[1] / det;
        r.m[3] = -m[3] / det;
        r.m[4] = m[0] / det;
        r.m[2] = -(r.m[0] * m[2] + r.m[1] * m[5]);
        r.m[5] = -(r.m[3] * m[2] + r.m[4] * m[5]);
        return r;
    }
    Matrix<float> matrix() const {
        Matrix<float> out(3, 3);
        for (int k = 0; k < 6; ++k) out.data[k] = static_cast<float>(m[k]);
        out.data[8] = 1.0f;
        return out;
    }
};

// Rotation by degrees and scales sx, sy about (cx, cy), then a shift.
inline AffineMap mapAbout(double degrees, double sx, double sy, double cx, double cy, double tx,
                          double ty) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    AffineMap r;
    r.m[0] = c * sx;
    r.m[1] = -s * sy;
    r.m[3] = s * sx;
    r.m[4] = c * sy;
    r.m[2] = cx + tx - (r.m[0] * cx + r.m[1] * cy);
    r.m[5] = cy + ty - (r.m[3] * cx + r.m[4] * cy);
    return r;
}

inline CornerFeature featureAt(float x, float y, std::initializer_list<float> descriptor = {}) {
    CornerFeature f;
    f.x = x;
    f.y = y;
    int k = 0;
    for (float v : descriptor) f.descriptor[k++] = v;
    return f;
}

// RMS distance between m and truth over a 17 x 13 lattice spanning the frame.
inline double rmsOverFrame(const Matrix<float>& m, const AffineMap& truth, int width, int height) {
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double x = width * i / 16.0, y = height * j / 12.0;
            const double* e = truth.m;
            const double dx =
                (m.data[0] * x + m.data[1] * y + m.data[2]) - (e[0] * x + e[1] * y + e[2]);
            const double dy =
                (m.data[3] * x + m.data[4] * y + m.data[5]) - (e[3] * x + e[4] * y + e[5]);
            sum += dx * dx + dy * dy;
            ++count;
        }
    return std::sqrt(sum / count);
}

struct FeatureScene {
    std::vector<CornerFeature> a, b;
    std::vector<int> partnerOfA;  // index in b, or -1
    AffineMap aToB;
};

struct SceneSettings {
    uint32_t seed = 1;
    int count = 200;  // features of a
    int width = 640, height = 480;
    double unpartnered = 0.2;                    // share of each list without partner
    double noise = 0.3;                          // px, uniform in [-noise, noise] per coordinate
    double minDegrees = -9.5, maxDegrees = 9.5;  // rotation drawn between
    double minDet = 0.65, maxDet = 1.5;
    double descriptorJitter = 0.01;  // per float of a partner's descriptor
    float descriptorGap = 0.1f;      // least distance between drawn descriptors; 0: unchecked
};

// a: random positions strictly inside the frame, descriptors uniform in
// [0, 1] and pairwise at least descriptorGap apart. b: the partnered features mapped
// by a random map about the frame centre (kept when strictly inside the
// frame), with jittered descriptors, plus as many features of its own;
// then shuffled.
inline FeatureScene makeScene(const SceneSettings& s) {
    std::mt19937 engine(s.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(engine); };
    FeatureScene scene;
    const double det = between(s.minDet, s.maxDet), aspect = between(0.95, 1.05);
    scene.aToB = mapAbout(between(s.minDegrees, s.maxDegrees), std::sqrt(det * aspect),
                          std::sqrt(det / aspect), s.width * 0.5, s.height * 0.5, between(-10, 10),
                          between(-10, 10));

    std::vector<CornerFeature> all;  // every descriptor drawn so far
    auto farApart = [&](CornerFeature f) {
        do {
            for (float& v : f.descriptor) v = static_cast<float>(unit(engine));
        } while (s.descriptorGap > 0.0f &&
                 std::any_of(all.begin(), all.end(), [&](const CornerFeature& g) {
                     return descriptorDistance(f, g) < s.descriptorGap;
                 }));
        if (s.descriptorGap > 0.0f) all.push_back(f);
        return f;
    };
    auto inside = [&](Point2f p) {
        return p.x > 1.0f && p.x < s.width - 1.0f && p.y > 1.0f && p.y < s.height - 1.0f;
    };
    auto randomPosition = [&] {
        return featureAt(static_cast<float>(between(2, s.width - 2)),
                         static_cast<float>(between(2, s.height - 2)));
    };
    const int partnered = static_cast<int>(std::lround(s.count * (1.0 - s.unpartnered)));
    std::vector<int> sourceOfB;  // index in a, or -1
    for (int i = 0; i < s.count; ++i) {
        scene.a.push_back(farApart(randomPosition()));
        if (i >= partnered) continue;
        Point2f q = scene.aToB.apply(positionOf(scene.a.back()));
        q.x += static_cast<float>(between(-s.noise, s.noise));
        q.y += static_cast<float>(between(-s.noise, s.noise));
        if (!inside(q)) continue;
        CornerFeature f = scene.a.back();
        f.x = q.x;
        f.y = q.y;
        for (float& v : f.descriptor)
            v += static_cast<float>(between(-s.descriptorJitter, s.descriptorJitter));
        scene.b.push_back(f);
        sourceOfB.push_back(i);
    }
    for (int k = partnered; k < s.count; ++k) {
        scene.b.push_back(farApart(randomPosition()));
        sourceOfB.push_back(-1);
    }
    std::vector<int> order(scene.b.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::shuffle(order.begin(), order.end(), engine);
    std::vector<CornerFeature> shuffled;
    scene.partnerOfA.assign(scene.a.size(), -1);
    for (size_t k = 0; k < order.size(); ++k) {
        shuffled.push_back(scene.b[order[k]]);
        if (sourceOfB[order[k]] >= 0) scene.partnerOfA[sourceOfB[order[k]]] = static_cast<int>(k);
    }
    scene.b = shuffled;
    return scene;
}
