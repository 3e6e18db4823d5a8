#include "sobel.h"

#include <cmath>
#include <vector>

#include "element_arith.h"
#include "filter_support.h"
#include "require_block.h"

namespace {

const char* const kKernelSizeMessage = "The kernel size must be odd and not larger than 31";

// The kernel length for an order: aperture 1 still needs three taps to
// differentiate.
int kernel_size(int ksize, int order) { return ksize == 1 && order > 0 ? 3 : ksize; }

// Writes the size taps of the Sobel kernel of the given order into k.
template <typename T>
void fill_sobel_taps(T* k, int size, int order) {
    FILTER_CHECK(size > order);
    if (size == 1) {
        k[0] = 1;
        return;
    }
    if (size == 3) {
        static const int taps3[3][3] = {{1, 2, 1}, {-1, 0, 1}, {1, -2, 1}};
        for (int i = 0; i < 3; ++i) k[i] = static_cast<T>(taps3[order][i]);
        return;
    }
    k[0] = 1;
    for (int j = 1; j < size; ++j) k[j] = 0;
    // Each pass runs from the high end down, so k[j - 1] still holds the value
    // from before the pass.
    for (int pass = 0; pass < size - order - 1; ++pass)
        for (int j = size - 1; j >= 1; --j) k[j] = wrap_add(k[j], k[j - 1]);
    for (int pass = 0; pass < order; ++pass) {
        for (int j = size - 1; j >= 1; --j) k[j] = wrap_sub(k[j - 1], k[j]);
        k[0] = wrap_sub(static_cast<T>(0), k[0]);
    }
}

template <typename T>
void build_kernel(Matrix<T>& k, int size, int order, bool normalise) {
    fill_sobel_taps(k.data, size, order);
    if (normalise) k *= static_cast<T>(std::ldexp(1.0, -(size - order - 1)));
}

template <typename T>
T tap3(T a0, T v0, T a1, T v1, T a2, T v2) {
    return wrap_add(wrap_add(wrap_mul(a0, v0), wrap_mul(a1, v1)), wrap_mul(a2, v2));
}

// One row through the 3-tap horizontal kernel; both end columns copied.
template <typename T>
void correlate_row3(const T* __restrict in, T* __restrict out, int cols, const T* a) {
    out[0] = in[0];
    out[cols - 1] = in[cols - 1];
    for (int x = 1; x < cols - 1; ++x) out[x] = tap3(a[0], in[x - 1], a[1], in[x], a[2], in[x + 1]);
}

template <typename T>
void combine_rows3(const T* __restrict above, const T* __restrict at, const T* __restrict below,
                   T* __restrict out, int cols, const T* b) {
    for (int x = 0; x < cols; ++x) out[x] = tap3(b[0], above[x], b[1], at[x], b[2], below[x]);
}

// out[x] = sum over i of k[i] * rows[i][x], for x in [begin, end); the taps
// are accumulated in order, one pass over the row per tap.
template <typename T>
void accumulate_taps(const T* const* rows, const T* k, int n, T* __restrict out, int begin,
                     int end) {
    const T* __restrict first = rows[0];
    for (int x = begin; x < end; ++x) out[x] = wrap_mul(k[0], first[x]);
    for (int i = 1; i < n; ++i) {
        const T* __restrict row = rows[i];
        const T tap = k[i];
        for (int x = begin; x < end; ++x) out[x] = wrap_add(out[x], wrap_mul(tap, row[x]));
    }
}

template <typename T>
void require_filter_arguments(const Matrix<T>& src, const Matrix<T>& dst, const char* sameMessage,
                              const char* blockMessage) {
    if (&src == &dst) throw sameMessage;
    require_block(src, blockMessage);
}

}  // namespace

template <typename T>
void sobelKernels(Matrix<T>& kx, Matrix<T>& ky, int dx, int dy, int ksize, bool normalise) {
    const int nx = kernel_size(ksize, dx);
    const int ny = kernel_size(ksize, dy);
    if (ksize >= 1) {
        allocate_image(kx, nx, 1);
        allocate_image(ky, ny, 1);
    }
    if (ksize < 1 || ksize % 2 == 0 || ksize > 31) throw kKernelSizeMessage;
    FILTER_CHECK(dx >= 0 && dy >= 0 && dx + dy > 0);
    build_kernel(kx, nx, dx, normalise);
    build_kernel(ky, ny, dy, normalise);
}

template <typename T>
void sobelKernels(Matrix<T>& kx, Matrix<T>& ky, int dx, int dy, int ksize) {
    sobelKernels(kx, ky, dx, dy, ksize, false);
}

template <typename T>
void sepFilter3(const Matrix<T>& src, Matrix<T>& dst, const Matrix<T>& kx, const Matrix<T>& ky) {
    require_filter_arguments(src, dst, "sepFilter3: dst must not be src",
                             "sepFilter3: source without block");
    FILTER_CHECK(kx.isValid() && ky.isValid() && kx.getSize() >= 3 && ky.getSize() >= 3);
    const int rows = src.rows, cols = src.cols;
    std::vector<T> ring(rows > 0 ? 3 * static_cast<std::size_t>(cols) : 0, T(0));
    shape_like(dst, src);
    if (rows == 0 || cols == 0) return;
    // Source row i mod rows goes to ring row i mod 3; ring row 2 is still zero
    // when row 0 is written, which makes the row above the image zero.
    for (int i = 0; i <= rows; ++i) {
        correlate_row3(src[i % rows], &ring[(i % 3) * cols], cols, kx.data);
        if (i == 0) continue;
        combine_rows3(&ring[((i + 1) % 3) * cols], &ring[((i + 2) % 3) * cols], &ring[(i % 3) * cols],
                      dst[i - 1], cols, ky.data);
    }
}

template <typename T>
void sepFilter(const Matrix<T>& src, Matrix<T>& dst, const Matrix<T>& kx, const Matrix<T>& ky) {
    require_filter_arguments(src, dst, "sepFilter: dst must not be src",
                             "sepFilter: source without block");
    FILTER_CHECK(kx.isValid() && ky.isValid() && kx.cols == 1 && ky.cols == 1);
    const int rows = src.rows, cols = src.cols;
    const int nx = kx.rows, ny = ky.rows;
    const int ax = (nx - 1) / 2, ay = (ny - 1) / 2;
    Matrix<T> horizontal;
    copy_image(horizontal, src);
    if (nx < cols - nx) {
        std::vector<const T*> taps(nx);
        for (int y = 0; y < rows; ++y) {
            // Shifted by ax: element x - ax of the output takes the window
            // starting at x - ax.
            for (int i = 0; i < nx; ++i) taps[i] = src[y] + i;
            accumulate_taps(taps.data(), kx.data, nx, horizontal[y] + ax, nx - ax, cols - nx - ax);
        }
    }
    copy_image(dst, horizontal);
    if (ny < rows - ny) {
        std::vector<const T*> taps(ny);
        for (int y = ny; y < rows - ny; ++y) {
            for (int i = 0; i < ny; ++i) taps[i] = horizontal[y - ay + i];
            accumulate_taps(taps.data(), ky.data, ny, dst[y], 0, cols);
        }
    }
}

template <typename T>
void Sobel(const Matrix<T>& src, Matrix<T>& dst, int dx, int dy, int ksize) {
    if (&src == &dst) throw "Sobel: dst must not be src";
    Matrix<T> kx, ky;
    sobelKernels(kx, ky, dx, dy, ksize);
    if (ksize == 3)
        sepFilter3(src, dst, kx, ky);
    else
        sepFilter(src, dst, kx, ky);
}

#define SOBEL_INSTANCE(T)                                                                     \
    template void sobelKernels<T>(Matrix<T>&, Matrix<T>&, int, int, int);                     \
    template void sobelKernels<T>(Matrix<T>&, Matrix<T>&, int, int, int, bool);               \
    template void sepFilter3<T>(const Matrix<T>&, Matrix<T>&, const Matrix<T>&,              \
                                const Matrix<T>&);                                            \
    template void sepFilter<T>(const Matrix<T>&, Matrix<T>&, const Matrix<T>&, const Matrix<T>&); \
    template void Sobel<T>(const Matrix<T>&, Matrix<T>&, int, int, int);

SOBEL_INSTANCE(float)
SOBEL_INSTANCE(short)
