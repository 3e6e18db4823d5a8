/*
 * Draws lines into pixel maps, samples maps along segments, and computes corner strengths, ray
 * angles and halved images. The functions keep no state between calls. The two that read maps
 * along a segment share one sampling template and add their own bounds test, while the two line
 * drawers bound their writes themselves. Maps are bare pointers, so their sizes must match the
 * arguments.
 */
#include "image_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fast9.h"
#include "recon_context.h"
#include "recon_trace.h"

namespace {

void plot(uint32_t* map, int width, int height, int x, int y, uint32_t value) {
    if (x >= 0 && x < width && y >= 0 && y < height)
        map[static_cast<size_t>(y) * width + x] = value;
}

// The samples of a segment: n = trunc(max(|dx|, |dy|)), sample i at
// trunc(x0 + i dx / n), trunc(y0 + i dy / n).
template <class Visit>
void segmentSamples(float x0, float y0, float x1, float y1, Visit visit) {
    const float dx = x1 - x0, dy = y1 - y0;
    // std::max returns its first argument when the second is NaN, so a NaN dy can pass the length
    // test; the test on each sample below catches it before the cast to int.
    const float longest = std::max(std::fabs(dx), std::fabs(dy));
    if (!(longest < 1e9f)) return;
    const int n = static_cast<int>(longest);
    // From (0, 0) to (4, 2) n is 4 and the samples are (0, 0), (1, 0), (2, 1), (3, 1): the end
    // point is left out. A segment shorter than 1 has n = 0 and no samples, so the division by n
    // is never reached.
    for (int i = 0; i < n; ++i) {
        const float x = x0 + i * dx / n, y = y0 + i * dy / n;
        if (!(std::fabs(x) < 1e9f && std::fabs(y) < 1e9f)) continue;
        visit(static_cast<int>(x), static_cast<int>(y));
    }
}

Point3d unitRay(const camRecord& camera, Point2f p) {
    const double x = (p.x - camera.cx) * camera.sx, y = (p.y - camera.cy) * camera.sy;
    // The 1.0 is the square of the ray's z component, so n cannot be 0.
    const double n = std::sqrt(x * x + y * y + 1.0);
    return Point3d{x / n, y / n, -1.0 / n};
}

double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void halvePlaneFloat(Matrix<float>& image) {
    const int rows = image.rows / 2, cols = image.cols / 2;
    // Every element is written below, so nothing uninitialised survives; the source is read until
    // the loop ends and replaced only then.
    Matrix<float> half = Matrix<float>::uninitialised(rows, cols);
    for (int r = 0; r < rows; ++r) {
        const float* a = image[2 * r];
        const float* b = image[2 * r + 1];
        for (int c = 0; c < cols; ++c)
            half.at(r, c) = (a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) * 0.25f;
    }
    image = half;
}

void drawLineStepX(int x0, int y0, int x1, int y1, uint32_t* map, int width, int height,
                   uint32_t value) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = std::llabs(static_cast<long long>(y1) - y0);
    const long long step = y0 < y1 ? 1 : -1;
    const long long e0 = dx / 2;
    // The columns inside the map only: the error term after k columns has
    // a closed form, so the columns before the map are skipped, not walked.
    const long long first = std::max<long long>(x0, 0), last = std::min<long long>(x1, width - 1);
    // Rows moved after k columns: the smallest count that brings e0 - k dy + count dx back to 0 or
    // more. With dx = 4, dy = 2, e0 = 2 the columns 0 to 4 give 0, 0, 1, 1, 2. A line steeper than
    // 45 degrees moves one row in each column. With dx = 0 the division is not reached, as k is
    // then 0.
    auto rises = [&](long long k) {
        if (dy > dx) return k;
        const long long over = k * dy - e0;
        return over > 0 ? (over + dx - 1) / dx : 0;
    };
    for (long long x = first; x <= last; ++x) {
        const long long k = x - x0;
        const long long y = y0 + step * rises(k);
        if (y >= 0 && y < height) map[static_cast<size_t>(y) * width + x] = value;
    }
}

void drawLineClipped(int x0, int y0, int x1, int y1, uint32_t* map, int width, int height,
                     uint32_t value) {
    auto inside = [&](int x, int y) { return x >= 0 && x < width - 1 && y >= 0 && y < height - 1; };
    // A line with an end outside is dropped whole, not cut at the border.
    if (!inside(x0, y0) || !inside(x1, y1)) return;
    const bool steep = std::abs(x1 - x0) < std::abs(y1 - y0);
    // Exchanging the axes makes x the major one, so dy <= dx and a single correction of the error
    // per step is enough; the plot call below exchanges them back.
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0, dy = std::abs(y1 - y0), step = y0 < y1 ? 1 : -1;
    int error = dx / 2, y = y0;
    for (int x = x0; x <= x1; ++x) {
        if (steep) {
            plot(map, width, height, y, x, value);
        } else {
            plot(map, width, height, x, y, value);
        }
        error -= dy;
        if (error < 0) {
            y += step;
            error += dx;
        }
    }
}

int countAlongSegment(float x0, float y0, float x1, float y1, const float* map, int width,
                      int height, int scale, float value) {
    if (scale < 1) return 0;
    const int w = width / scale, h = height / scale;
    const float s = static_cast<float>(scale);
    int count = 0;
    segmentSamples(x0 / s, y0 / s, x1 / s, y1 / s, [&](int x, int y) {
        // The upper bounds keep p[1] and p[w] inside the reduced map, whose row stride is w, not
        // width.
        if (!(x > 0 && x < w - 2 && y > 0 && y < h - 2)) return;
        const float* p = map + static_cast<size_t>(y) * w + x;
        count += p[0] < value && p[1] < value && p[w] < value;
    });
    return count;
}

void fastStrengthMap(const Matrix<float>& image, Matrix<float>& strength, int threshold) {
    const int W = image.cols, H = image.rows;
    std::vector<int16_t> pixels(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float v = image.data[i];
        // The negated test sends NaN to -32768 along with values too low, so the cast to int16_t
        // is defined for any input.
        pixels[i] = static_cast<int16_t>(!(v > -32768.0f) ? -32768 : (v < 32767.0f ? v : 32767));
    }
    if (strength.rows != H || strength.cols != W) strength.resize(H, W);
    int32_t count = 0;
    FastCorner* corners = fastDetect(pixels.data(), W, H, W, threshold, &count);
    int32_t* scores =
        corners != nullptr ? fastScoreList(pixels.data(), W, corners, count, threshold) : nullptr;
    if (getDebugMode()) traceValue(count, " ret");
    // Only corner positions are written, so a map of the right shape keeps its earlier values
    // everywhere else.
    for (int i = 0; scores != nullptr && i < count; ++i)
        strength.at(corners[i].y, corners[i].x) = std::sqrt(static_cast<float>(scores[i]));
    std::free(scores);
    std::free(corners);
}

void rayCosines(const camRecord& camera, Point2f p1, Point2f p2, Point2f p3, double cosines[3],
                bool& positive) {
    const Point3d a = unitRay(camera, p1), b = unitRay(camera, p2), c = unitRay(camera, p3);
    // Each cosine has the index of the ray it leaves out, like the side opposite a triangle's
    // corner.
    cosines[0] = dot(b, c);
    cosines[1] = dot(a, c);
    cosines[2] = dot(a, b);
    // The sign of c . (a x b) tells the turning sense of the three rays; coplanar rays give 0 and
    // count as positive.
    const Point3d n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    positive = dot(c, n) >= 0.0;
}

Point2f nearestPointAlongLine(float x0, float y0, float x1, float y1, const float* X,
                              const float* Y, const float* Z, int width, int height, float px,
                              float py, float pz, float& distance) {
    // With no qualifying sample this start value remains, and the distance returned is its root,
    // 1e8. The strict test below keeps the first of equally near samples and passes over NaN
    // distances.
    float best = 1e16f;
    Point2f at{x0, y0};
    segmentSamples(x0, y0, x1, y1, [&](int x, int y) {
        if (!(x > 0 && x < width - 2 && y > 0 && y < height - 2)) return;
        const size_t k = static_cast<size_t>(y) * width + x;
        const float dx = X[k] - px, dy = Y[k] - py, dz = Z[k] - pz;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            at = Point2f{static_cast<float>(x), static_cast<float>(y)};
        }
    });
    distance = std::sqrt(best);
    return at;
}
