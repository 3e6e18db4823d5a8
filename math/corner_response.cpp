#include "corner_response.h"

#include <cmath>

#include "box_filters.h"
#include "filter_support.h"
#include "require_block.h"
#include "sobel.h"

namespace {

// Columns of dst one source column takes in a mode (0 for modes that write nothing).
int values_per_pixel(int mode) { return mode == 0 || mode == 1 ? 1 : mode == 2 ? 6 : 0; }

// Unit eigenvector of the structure matrix for the eigenvalue lambda.
void eigenvector(double sxx, double sxy, double syy, double lambda, float* out) {
    double x = sxy, y = lambda - sxx;
    double l = std::fabs(x) + std::fabs(y);
    if (l < 1e-4) {
        x = lambda - syy;
        y = sxy;
        l = std::fabs(x) + std::fabs(y);
        if (l < 1e-4) {
            l = 1.0 / (l + 1.1920928955078125e-07);
            x *= l;
            y *= l;
        }
    }
    const double n = 1.0 / std::sqrt(x * x + y * y + 2.220446049250313e-16);
    out[0] = static_cast<float>(x * n);
    out[1] = static_cast<float>(y * n);
}

void write_measure(const Matrix<float>& products, Matrix<float>& dst, int mode, double k) {
    const int rows = products.rows, cols = products.cols / 3;
    const float kf = static_cast<float>(k);
    for (int y = 0; y < rows; ++y) {
        const float* p = products[y];
        float* out = dst[y];
        for (int x = 0; x < cols; ++x, p += 3) {
            const float sxx = p[0], sxy = p[1], syy = p[2];
            if (mode == 0) {
                const float a = sxx * 0.5f, b = sxy, c = syy * 0.5f;
                out[x] = (a + c) - std::sqrt((a - c) * (a - c) + b * b);
            } else if (mode == 1) {
                out[x] = sxx * syy - sxy * sxy - kf * (sxx + syy) * (sxx + syy);
            } else {
                const double u = (double(sxx) + syy) * 0.5;
                const double d = double(sxx) - syy;
                const double v = std::sqrt(d * d * 0.25 + double(sxy) * sxy);
                const double l1 = u + v, l2 = u - v;
                float* e = out + 6 * x;
                e[0] = static_cast<float>(l1);
                e[1] = static_cast<float>(l2);
                eigenvector(sxx, sxy, syy, l1, e + 2);
                eigenvector(sxx, sxy, syy, l2, e + 4);
            }
        }
    }
}

}  // namespace

void cornerResponse(const Matrix<float>& src, Matrix<float>& dst, int blockSize, int apertureSize,
                    int mode, double k) {
    require_block(src, "cornerResponse: source without block");
    require_block(dst, "cornerResponse: destination without block");
    const int rows = src.rows, cols = src.cols;
    const int perPixel = values_per_pixel(mode);
    if (perPixel > 0 && (dst.rows < rows || static_cast<long long>(dst.cols) < 1LL * perPixel * cols))
        throw "cornerResponse: destination smaller than the mode needs";

    Matrix<float> dx, dy;
    Sobel(src, dx, 1, 0, apertureSize);
    Sobel(src, dy, 0, 1, apertureSize);
    if (perPixel == 0 || rows == 0 || cols == 0) return;
    const float scale = static_cast<float>(
        1.0 / (static_cast<double>(blockSize) * 255.0 * std::ldexp(1.0, apertureSize - 1)));
    dx *= scale;
    dy *= scale;

    Matrix<float> products;
    allocate_image(products, rows, 3 * cols);
    for (int y = 0; y < rows; ++y) {
        const float* gx = dx[y];
        const float* gy = dy[y];
        float* p = products[y];
        for (int x = 0; x < cols; ++x) {
            p[3 * x] = gx[x] * gx[x];
            p[3 * x + 1] = gx[x] * gy[x];
            p[3 * x + 2] = gy[x] * gy[x];
        }
    }
    if (blockSize == 3)
        sumFilter3Interleaved(products);
    else if (blockSize > 1)
        lowPassInterleaved(products, blockSize);
    write_measure(products, dst, mode, k);
}
