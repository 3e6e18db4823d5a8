#include "corner_response.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "box_filters.h"
#include "filter_support.h"
#include "require_block.h"
#include "sobel.h"

namespace {

// Columns of dst one source column takes in a mode (0 for modes that write nothing).
int values_per_pixel(int mode) { return mode == 0 || mode == 1 ? 1 : mode == 2 ? 6 : 0; }

// Unit eigenvector of the structure matrix for the eigenvalue lambda: (Sxy,
// lambda - Sxx), or (lambda - Syy, Sxy) when that one nearly vanishes (and
// then first scaled by 1 / (|x| + |y| + 2^-23) if it nearly vanishes too),
// normalised with 2^-52 under the root. Selects instead of branches, so that
// the pixel loop vectorises.
[[gnu::always_inline]] inline void eigenvector(double sxx, double sxy, double syy, double lambda,
                                               float* out) {
    const double x1 = sxy, y1 = lambda - sxx;
    const bool second = std::fabs(x1) + std::fabs(y1) < 1e-4;
    double x = second ? lambda - syy : x1;
    double y = second ? sxy : y1;
    const double l = std::fabs(x) + std::fabs(y);
    const double scale = second && l < 1e-4 ? 1.0 / (l + 1.1920928955078125e-07) : 1.0;
    x *= scale;
    y *= scale;
    const double n = 1.0 / std::sqrt(x * x + y * y + 2.220446049250313e-16);
    out[0] = static_cast<float>(x * n);
    out[1] = static_cast<float>(y * n);
}

// Sxx, Sxy and Syy of one row: pixel x at xx[Step x], xy[Step x], yy[Step x]
// (Step 1: three planes, Step 3: interleaved pixels).
template <int Step>
struct TensorRow {
    float* xx;
    float* xy;
    float* yy;
};

template <int Step>
TensorRow<Step> interleaved_row(float* row) {
    return {row, row + 1, row + 2};
}

// The measure of the mode for one row of tensors.
template <int Step>
[[gnu::always_inline]] inline void measure_row(TensorRow<Step> t, float* __restrict out, int cols,
                                               int mode, float k) {
    const float* __restrict xx = t.xx;
    const float* __restrict xy = t.xy;
    const float* __restrict yy = t.yy;
    if (mode == 0) {
        for (int x = 0; x < cols; ++x) {
            const float a = xx[Step * x] * 0.5f, b = xy[Step * x], c = yy[Step * x] * 0.5f;
            out[x] = (a + c) - std::sqrt((a - c) * (a - c) + b * b);
        }
    } else if (mode == 1) {
        for (int x = 0; x < cols; ++x) {
            const float sxx = xx[Step * x], sxy = xy[Step * x], syy = yy[Step * x];
            out[x] = sxx * syy - sxy * sxy - k * (sxx + syy) * (sxx + syy);
        }
    } else {
        for (int x = 0; x < cols; ++x) {
            const double sxx = xx[Step * x], sxy = xy[Step * x], syy = yy[Step * x];
            const double u = (sxx + syy) * 0.5, d = sxx - syy;
            const double v = std::sqrt(d * d * 0.25 + sxy * sxy);
            const double l1 = u + v, l2 = u - v;
            float* e = out + 6 * x;
            e[0] = static_cast<float>(l1);
            e[1] = static_cast<float>(l2);
            eigenvector(sxx, sxy, syy, l1, e + 2);
            eigenvector(sxx, sxy, syy, l2, e + 4);
        }
    }
}

// measure_row at the widest vectors the processor has.
FILTER_AVX2_DISPATCH(measure_row1, (TensorRow<1> t, float* out, int cols, int mode, float k),
                     (t, out, cols, mode, k), measure_row<1>)
FILTER_AVX2_DISPATCH(measure_row3, (TensorRow<3> t, float* out, int cols, int mode, float k),
                     (t, out, cols, mode, k), measure_row<3>)

// dx^2, dx dy, dy^2 of one row, each derivative scaled first.
template <int Step>
void product_row(const float* __restrict gx, const float* __restrict gy, float scale, int cols,
                 TensorRow<Step> out) {
    float* __restrict xx = out.xx;
    float* __restrict xy = out.xy;
    float* __restrict yy = out.yy;
    for (int x = 0; x < cols; ++x) {
        const float a = gx[x] * scale, b = gy[x] * scale;
        xx[Step * x] = a * a;
        xy[Step * x] = a * b;
        yy[Step * x] = b * b;
    }
}

// Block sizes 1 and 3, a row at a time on planar rows: rings of three
// product rows and three horizontal-sum rows replace the full interleaved
// product image. The 3 x 3 sums are those of sumFilter3Interleaved, added in
// the same order, with the border pixels unsmoothed.
void stream_measure(const Matrix<float>& dx, const Matrix<float>& dy, float scale, bool sum3,
                    Matrix<float>& dst, int mode, float k) {
    const int rows = dx.rows, cols = dx.cols;
    const bool smooth = sum3 && rows >= 3 && cols >= 3;
    const std::size_t plane = static_cast<std::size_t>(cols);
    // Rows 0..2: products, 3..5: horizontal sums, 6: the smoothed row.
    std::vector<float> buffer(7 * 3 * plane);
    auto row = [&](int slot) -> TensorRow<1> {
        float* base = &buffer[slot * 3 * plane];
        return {base, base + plane, base + 2 * plane};
    };
    auto planes = [](TensorRow<1> r) { return std::array<float*, 3>{r.xx, r.xy, r.yy}; };
    for (int i = 0; i <= rows; ++i) {
        if (i < rows) {
            product_row(dx[i], dy[i], scale, cols, row(i % 3));
            if (smooth) {
                const auto in = planes(row(i % 3)), sums = planes(row(3 + i % 3));
                for (int c = 0; c < 3; ++c) {
                    const float* __restrict p = in[c];
                    float* __restrict h = sums[c];
                    for (int x = 1; x < cols - 1; ++x) h[x] = p[x - 1] + p[x] + p[x + 1];
                }
            }
        }
        if (i == 0) continue;
        const int y = i - 1;
        if (!smooth || y == 0 || y == rows - 1) {
            measure_row1(row(y % 3), dst[y], cols, mode, k);
            continue;
        }
        const auto raw = planes(row(y % 3)), above = planes(row(3 + (y + 2) % 3)),
                   at = planes(row(3 + y % 3)), below = planes(row(3 + (y + 1) % 3)),
                   out = planes(row(6));
        for (int c = 0; c < 3; ++c) {
            const float* __restrict a = above[c];
            const float* __restrict m = at[c];
            const float* __restrict b = below[c];
            float* __restrict t = out[c];
            t[0] = raw[c][0];
            t[cols - 1] = raw[c][cols - 1];
            for (int x = 1; x < cols - 1; ++x) t[x] = a[x] + m[x] + b[x];
        }
        measure_row1(row(6), dst[y], cols, mode, k);
    }
}

}  // namespace

void cornerResponse(const Matrix<float>& src, Matrix<float>& dst, int blockSize, int apertureSize,
                    int mode, double k) {
    require_block(src, "cornerResponse: source without block");
    require_block(dst, "cornerResponse: destination without block");
    const int rows = src.rows, cols = src.cols;
    const int perPixel = values_per_pixel(mode);
    if (perPixel > 0 &&
        (dst.rows < rows || static_cast<long long>(dst.cols) < 1LL * perPixel * cols))
        throw "cornerResponse: destination smaller than the mode needs";

    Matrix<float> dx, dy;
    Sobel(src, dx, 1, 0, apertureSize);
    Sobel(src, dy, 0, 1, apertureSize);
    if (perPixel == 0 || rows == 0 || cols == 0) return;
    const float scale = static_cast<float>(
        1.0 / (static_cast<double>(blockSize) * 255.0 * std::ldexp(1.0, apertureSize - 1)));
    const float kf = static_cast<float>(k);
    if (blockSize <= 1 || blockSize == 3)
        return stream_measure(dx, dy, scale, blockSize == 3, dst, mode, kf);

    // Other block sizes: the box mean of each product plane over the whole image.
    Matrix<float> products;
    allocate_image(products, rows, 3 * cols);
    for (int y = 0; y < rows; ++y)
        product_row(dx[y], dy[y], scale, cols, interleaved_row<3>(products[y]));
    lowPassInterleaved(products, blockSize);
    for (int y = 0; y < rows; ++y)
        measure_row3(interleaved_row<3>(products[y]), dst[y], cols, mode, kf);
}
