#include "class_smooth.h"

#include <algorithm>
#include <vector>

#include "diamond_extremes.h"

namespace {

// Classes 0.0 or 1.0 from `source`, for the pixels two or more rows and
// columns inside; the rest of `classes` stays 0.
void classify(const Matrix<float>& source, float* classes) {
    const int width = source.cols, height = source.rows;
    if (width <= 4 || height <= 4) return;
    for (int y = 2; y <= height - 3; ++y) {
        const float* __restrict row = source[y];
        float* __restrict out = classes + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 2; x <= width - 3; ++x) {
            const DiamondExtremes<float> e = diamondExtremes(row + x, width);
            out[x] = row[x] > (e.max + e.min) * 0.5f ? 1.0f : 0.0f;
        }
    }
}

// A neighbour of another class adds 0 (the same sum as skipping it), so the
// loop stays free of branches.
inline void addIfSame(float neighbourClass, float centreClass, float value, float& sum,
                      float& count) {
    const bool same = neighbourClass == centreClass;
    sum += same ? value : 0.0f;
    count += same ? 1.0f : 0.0f;
}

// One pass from `from` into the interior of `to` (rows and columns 1 ..
// size - 2): the class-restricted 3 x 3 mean.
void smoothPass(const Matrix<float>& from, const float* classes, Matrix<float>& to) {
    const int width = from.cols, height = from.rows;
    for (int y = 1; y <= height - 2; ++y) {
        const float* __restrict up = from[y - 1];
        const float* __restrict mid = from[y];
        const float* __restrict down = from[y + 1];
        const float* __restrict cUp = classes + static_cast<std::ptrdiff_t>(y - 1) * width;
        const float* __restrict cMid = cUp + width;
        const float* __restrict cDown = cMid + width;
        float* __restrict out = to[y];
        for (int x = 1; x <= width - 2; ++x) {
            const float c = cMid[x];
            float sum = mid[x], count = 1.0f;
            // The neighbours in row-major order.
            addIfSame(cUp[x - 1], c, up[x - 1], sum, count);
            addIfSame(cUp[x], c, up[x], sum, count);
            addIfSame(cUp[x + 1], c, up[x + 1], sum, count);
            addIfSame(cMid[x - 1], c, mid[x - 1], sum, count);
            addIfSame(cMid[x + 1], c, mid[x + 1], sum, count);
            addIfSame(cDown[x - 1], c, down[x - 1], sum, count);
            addIfSame(cDown[x], c, down[x], sum, count);
            addIfSame(cDown[x + 1], c, down[x + 1], sum, count);
            out[x] = sum / count;
        }
    }
}

// The outermost rows and columns of `to` from `from`.
void copyRing(const Matrix<float>& from, Matrix<float>& to) {
    const int width = from.cols, height = from.rows;
    std::copy(from[0], from[0] + width, to[0]);
    std::copy(from[height - 1], from[height - 1] + width, to[height - 1]);
    for (int y = 1; y < height - 1; ++y) {
        to[y][0] = from[y][0];
        to[y][width - 1] = from[y][width - 1];
    }
}

}  // namespace

void classSmooth(Matrix<float>& source, Matrix<float>& target) {
    const int width = source.cols, height = source.rows;
    std::vector<float> classes(static_cast<std::size_t>(width) * height, 0.0f);
    classify(source, classes.data());
    if (width <= 2 || height <= 2) {
        source = target;
        return;
    }
    // The four passes alternate between the two matrices instead of copying
    // D into S after each: S takes D's ring once (D's ring is never written),
    // so each pass reads what S would hold; the fourth pass lands in S, and
    // D takes it at the end.
    smoothPass(source, classes.data(), target);
    copyRing(target, source);
    smoothPass(target, classes.data(), source);
    smoothPass(source, classes.data(), target);
    smoothPass(target, classes.data(), source);
    target = source;
}
