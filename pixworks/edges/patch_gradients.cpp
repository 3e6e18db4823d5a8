#include "patch_gradients.h"

#include <emmintrin.h>

#include <initializer_list>

namespace {

constexpr int kRadius = PatchGradients::kRadius;

// The taps of the two passes: the difference and the binomial smoothing,
// multiplied and added in the order of the whole-image filter (tap 0 first,
// every tap, zero included).
constexpr float kDifference[3] = {-1.0f, 0.0f, 1.0f};
constexpr float kSmoothing[3] = {1.0f, 2.0f, 1.0f};

inline float taps3(const float (&k)[3], float a, float b, float c) {
    float sum = k[0] * a;
    sum = sum + k[1] * b;
    return sum + k[2] * c;
}

// The row pass of image row `row` at column `col` with taps k, as the
// whole-image filter's ring holds it: row -1 is the zero row, row `rows` is
// row 0 again, the end columns pass unfiltered.
float rowPass(const Matrix<float>& image, int row, int col, const float (&k)[3]) {
    if (row < 0) return 0.0f;
    const float* in = image[row == image.rows ? 0 : row];
    if (col == 0 || col == image.cols - 1) return in[col];
    return taps3(k, in[col - 1], in[col], in[col + 1]);
}

// Both derivatives at (col, row) of the image; 0 past the last column.
void gradientAt(const Matrix<float>& image, int col, int row, float& gx, float& gy) {
    if (col >= image.cols) {
        gx = gy = 0.0f;
        return;
    }
    gx = taps3(kSmoothing, rowPass(image, row - 1, col, kDifference),
               rowPass(image, row, col, kDifference), rowPass(image, row + 1, col, kDifference));
    gy = taps3(kDifference, rowPass(image, row - 1, col, kSmoothing),
               rowPass(image, row, col, kSmoothing), rowPass(image, row + 1, col, kSmoothing));
}

inline __m128 taps3(const __m128 (&k)[3], __m128 a, __m128 b, __m128 c) {
    const __m128 sum = _mm_add_ps(_mm_mul_ps(k[0], a), _mm_mul_ps(k[1], b));
    return _mm_add_ps(sum, _mm_mul_ps(k[2], c));
}

// A patch whose row passes read no end column and whose column passes no
// row outside the image: the row passes of rows -5 .. 5 four columns at a
// time, then the column passes.
void interiorPatch(const Matrix<float>& image, int c, int r, PatchGradients& g) {
    constexpr int kRows = 2 * kRadius + 1, kVectors = PatchGradients::kColumns / 4;
    const __m128 difference[3] = {_mm_set1_ps(kDifference[0]), _mm_set1_ps(kDifference[1]),
                                  _mm_set1_ps(kDifference[2])};
    const __m128 smoothing[3] = {_mm_set1_ps(kSmoothing[0]), _mm_set1_ps(kSmoothing[1]),
                                 _mm_set1_ps(kSmoothing[2])};
    __m128 hx[kRows][kVectors], hy[kRows][kVectors];
    for (int i = 0; i < kRows; ++i) {
        const float* in = image[r - kRadius + i] + c - kRadius;
        for (int v = 0; v < kVectors; ++v) {
            const __m128 left = _mm_loadu_ps(in + 4 * v - 1), at = _mm_loadu_ps(in + 4 * v),
                         right = _mm_loadu_ps(in + 4 * v + 1);
            hx[i][v] = taps3(difference, left, at, right);
            hy[i][v] = taps3(smoothing, left, at, right);
        }
    }
    for (int i = 1; i + 1 < kRows; ++i)
        for (int v = 0; v < kVectors; ++v) {
            _mm_storeu_ps(&g.dx[i][4 * v], taps3(smoothing, hx[i - 1][v], hx[i][v], hx[i + 1][v]));
            _mm_storeu_ps(&g.dy[i][4 * v], taps3(difference, hy[i - 1][v], hy[i][v], hy[i + 1][v]));
        }
    // Rows -5 and 5 at the centre column (lane 1 of the second vector), with
    // the row passes of rows -6 and 6 there.
    const auto centre = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); };
    for (const int dr : {-kRadius, kRadius}) {
        const int i = dr + kRadius, inner = dr < 0 ? i + 1 : i - 1;
        const float* outer = image[r + dr + (dr < 0 ? -1 : 1)] + c;
        const float outerX = taps3(kDifference, outer[-1], outer[0], outer[1]);
        const float outerY = taps3(kSmoothing, outer[-1], outer[0], outer[1]);
        const float innerX = centre(hx[inner][1]), innerY = centre(hy[inner][1]);
        const float atX = centre(hx[i][1]), atY = centre(hy[i][1]);
        g.dx[i][kRadius] = dr < 0 ? taps3(kSmoothing, outerX, atX, innerX)
                                  : taps3(kSmoothing, innerX, atX, outerX);
        g.dy[i][kRadius] = dr < 0 ? taps3(kDifference, outerY, atY, innerY)
                                  : taps3(kDifference, innerY, atY, outerY);
    }
}

}  // namespace

void PatchGradients::compute(const Matrix<float>& image, int c, int r) {
    if (c - kRadius >= 1 && c + kColumns - kRadius <= image.cols - 1 && r - kRadius - 1 >= 0 &&
        r + kRadius + 1 <= image.rows - 1) {
        interiorPatch(image, c, r, *this);
        return;
    }
    for (int dr = -kRadius + 1; dr < kRadius; ++dr)
        for (int k = 0; k < kColumns; ++k)
            gradientAt(image, c - kRadius + k, r + dr, dx[dr + kRadius][k], dy[dr + kRadius][k]);
    for (const int dr : {-kRadius, kRadius})
        gradientAt(image, c, r + dr, dx[dr + kRadius][kRadius], dy[dr + kRadius][kRadius]);
}
