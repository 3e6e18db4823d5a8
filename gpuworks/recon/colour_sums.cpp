/*
 * Gathers the colour of mesh triangles from drawings and supplies the pictures and the pose test
 * that go with them. The drawings are added one by one into a shared TriangleColourSums, whose two
 * vectors run parallel by triangle number; the mean colours are meant to be taken once all
 * drawings are in. The picture loading and the pose test do not touch those sums.
 */
#include "colour_sums.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image_store.h"
#include "pose_matrices.h"

namespace {

constexpr double kPoseTolerance = 0.001;

void add(Point3d& to, const Point3d& p) {
    to.x += p.x;
    to.y += p.y;
    to.z += p.z;
}

}  // namespace

void accumulateDrawing(const float* rgba, int pixels, TriangleColourSums& sums) {
    const double T = static_cast<double>(sums.counts.size());
    for (int i = 0; i < pixels; ++i) {
        const float* p = rgba + 4 * static_cast<size_t>(i);
        // Written as a negation so that a NaN alpha is skipped too.
        if (!(p[3] > -0.5f)) continue;
        // The offset absorbs small errors in the drawn number: 6.8 and 7.3 become 7.2 and 7.7, and
        // both truncate to 7.
        const double t = std::trunc(static_cast<double>(p[3]) + 0.4);
        // Compared as a double before the conversion, because a huge or infinite alpha has no
        // defined value as an index.
        if (!(t < T)) continue;
        const size_t k = static_cast<size_t>(t);
        add(sums.sums[k], Point3d{p[0], p[1], p[2]});
        ++sums.counts[k];
    }
}

std::vector<Point3d> triangleColours(const std::vector<TriangleIndex>& triangles,
                                     size_t vertexCount, const TriangleColourSums& sums) {
    std::vector<Point3d> vertexSums(vertexCount);
    std::vector<int> vertexCounts(vertexCount, 0);
    auto vertices = [&](const TriangleIndex& t) {
        return std::array<size_t, 3>{static_cast<size_t>(t.i0), static_cast<size_t>(t.i1),
                                     static_cast<size_t>(t.i2)};
    };
    // The signs are tested first, since a negative index would turn into a huge size_t.
    auto valid = [&](const TriangleIndex& t) {
        return t.i0 >= 0 && t.i1 >= 0 && t.i2 >= 0 && static_cast<size_t>(t.i0) < vertexCount &&
               static_cast<size_t>(t.i1) < vertexCount && static_cast<size_t>(t.i2) < vertexCount;
    };
    for (size_t t = 0; t < triangles.size(); ++t) {
        if (sums.counts[t] == 0 || !valid(triangles[t])) continue;
        for (size_t v : vertices(triangles[t])) {
            // Raw sums are spread, not means, so neighbours weigh by their pixels. At a vertex
            // with red sums 3000 from 30 pixels and 2000 from 10, the mean is 5000 / 40 = 125.
            add(vertexSums[v], sums.sums[t]);
            vertexCounts[v] += sums.counts[t];
        }
    }
    std::vector<Point3d> colours(triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
        Point3d sum = sums.sums[t];
        long count = sums.counts[t];
        if (count == 0 && valid(triangles[t])) {
            // A seen neighbour that shares an edge is gathered through both common vertices, so it
            // counts twice as much as one that touches at a single vertex.
            for (size_t v : vertices(triangles[t])) {
                add(sum, vertexSums[v]);
                count += vertexCounts[v];
            }
        }
        if (count != 0) colours[t] = Point3d{sum.x / count, sum.y / count, sum.z / count};
    }
    return colours;
}

bool fillPictureBuffer(imageStore& images, int imageIndex, int W, int H, std::vector<float>& rgba) {
    rgba.assign(static_cast<size_t>(W) * H * 4, 0.0f);
    const Point2f centre{static_cast<float>(W * 0.5), static_cast<float>(H * 0.5)};
    const PreparedImage* record = loadPicture(images, imageIndex, centre);
    if (record == nullptr) return false;
    const int rows = std::min(H, record->red.rows), cols = std::min(W, record->red.cols);
    for (int r = 0; r < rows; ++r) {
        const unsigned char* R = record->red[r];
        const unsigned char* G = record->green[r];
        const unsigned char* B = record->blue[r];
        // The row offset uses the frame width W, not cols, so a narrower picture leaves the rest
        // of its row at 0.
        float* out = rgba.data() + static_cast<size_t>(r) * W * 4;
        for (int c = 0; c < cols; ++c) {
            out[4 * c] = R[c];
            out[4 * c + 1] = G[c];
            out[4 * c + 2] = B[c];
            out[4 * c + 3] = 1.0f;
        }
    }
    return true;
}

bool isPose(const Matrix<double>& m) {
    // The size is settled first because the loop below reads 16 entries.
    if (m.rows != 4 || m.cols != 4) return false;
    Point3d centre;
    const Matrix<double> rebuilt = makePose(splitPose(m, centre), centre);
    for (int i = 0; i < 16; ++i) {
        // The negated comparison makes a NaN element fail the test.
        if (!(std::fabs(rebuilt.data[i] - m.data[i]) <= kPoseTolerance)) return false;
    }
    return true;
}
