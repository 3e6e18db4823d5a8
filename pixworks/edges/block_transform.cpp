#include "block_transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// Adds the s values v (one quadrant's row) into the accumulation row p,
// starting at the fractional bin t: each value is split between two
// neighbouring bins by linear weights. Writes p[floor(t)] .. p[floor(t) + s]
// for t >= -2.
inline void addShifted(const float* __restrict v, int s, float t, float* __restrict p) {
    const int i0 = static_cast<int>(static_cast<double>(t) + 2.0) - 2;
    const float f = t - static_cast<float>(i0);
    const float w = 1.0f - f;
    float* __restrict q = p + i0;
    q[0] += v[0] * w;
    for (int j = 1; j < s; ++j) q[j] = (v[j - 1] * f + q[j]) + v[j] * w;
    q[s] += v[s - 1] * f;
}

void freeVector(std::vector<float>& v) { std::vector<float>().swap(v); }

}  // namespace

void BlockTransform::setup(const Matrix<float>& source, int log2Side, bool doubling) {
    transformed.release();
    const int n = 1 << log2Side;
    for (std::vector<float>* table : {&topLeft, &topRight, &bottomLeft, &bottomRight})
        table->assign(2 * static_cast<std::size_t>(n), 0.0f);
    rowBuffer.assign(2 * static_cast<std::size_t>(n) + 8, 0.0f);
    const int width = source.cols, height = source.rows;
    const int paddedWidth = n * ((width + n - 1) / n);
    const int paddedHeight = n * ((height + n - 1) / n);
    const int scale = doubling ? 2 : 1;
    if (!transformed.resize(scale * paddedHeight, scale * paddedWidth))
        throw "BlockTransform::setup: no memory for the transform image";
    for (int r = 0; r < height; ++r) {
        const float* in = source[r];
        if (!doubling) {
            std::copy(in, in + width, transformed[r]);
            continue;
        }
        float* top = transformed[2 * r];
        float* bottom = transformed[2 * r + 1];
        for (int c = 0; c < width; ++c)
            top[2 * c] = top[2 * c + 1] = bottom[2 * c] = bottom[2 * c + 1] = in[c];
    }
    blockSide = doubling ? 2 : 1;
}

void BlockTransform::computeOffsets(int s) {
    const double a = 0.35355338 * s, h = 0.5 * s, step = 1.0 / (2.0 * s);
    const float af = static_cast<float>(a), hf = static_cast<float>(h);
    for (int k = 0; k < 2 * s; ++k) {
        const float theta = static_cast<float>((k * kPi + 0.5) * step);
        const float sine = std::sin(theta), cosine = std::cos(theta);
        topLeft[k] = (sine * -af + hf) - cosine * -af;
        topRight[k] = (sine * -af + hf) - cosine * af;
        bottomLeft[k] = (sine * af + hf) - cosine * -af;
        bottomRight[k] = (sine * af + hf) - cosine * af;
    }
}

bool BlockTransform::apply() {
    const int s = blockSide;
    if (s < 1 || 2 * static_cast<std::size_t>(s) > topLeft.size())
        throw "BlockTransform::apply: more passes than the set-up allows";
    computeOffsets(s);
    const int rows = transformed.rows, cols = transformed.cols, merged = 2 * s;
    // Per quadrant its s rows in the even rows of 2s x s, the directions
    // between them in the odd rows.
    std::vector<float> quadrants[4];
    for (std::vector<float>& q : quadrants) q.resize(static_cast<std::size_t>(merged) * s);
    const float* offsets[4] = {topLeft.data(), topRight.data(), bottomLeft.data(),
                               bottomRight.data()};
    float* accumulation = rowBuffer.data() + 4;
    for (int y = 0; y < rows; y += merged) {
        for (int x = 0; x < cols; x += merged) {
            for (int q = 0; q < 4; ++q) {
                const int top = y + (q / 2) * s, left = x + (q % 2) * s;
                float* rowsOf = quadrants[q].data();
                for (int r = 0; r < s; ++r)
                    std::copy(transformed[top + r] + left, transformed[top + r] + left + s,
                              rowsOf + 2 * r * s);
                for (int r = 0; r + 1 < s; ++r) {
                    float* between = rowsOf + (2 * r + 1) * s;
                    const float* above = between - s;
                    const float* below = between + s;
                    for (int c = 0; c < s; ++c) between[c] = (above[c] + below[c]) * 0.5f;
                }
                // Direction theta + pi is theta with the bins reversed.
                const float* last = rowsOf + (merged - 2) * s;
                float* wrapped = rowsOf + (merged - 1) * s;
                for (int c = 0; c < s; ++c) wrapped[c] = (rowsOf[s - 1 - c] + last[c]) * 0.5f;
            }
            for (int k = 0; k < merged; ++k) {
                std::fill(accumulation, accumulation + merged, 0.0f);
                for (int q = 0; q < 4; ++q)
                    addShifted(quadrants[q].data() + k * s, s, offsets[q][k], accumulation);
                std::copy(accumulation, accumulation + merged, transformed[y + k] + x);
            }
        }
    }
    blockSide = merged;
    return cols != merged;
}

void BlockTransform::release() {
    for (std::vector<float>* v : {&topLeft, &topRight, &bottomLeft, &bottomRight, &rowBuffer})
        freeVector(*v);
    transformed.release();
    blockSide = 0;
}
