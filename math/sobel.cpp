/*
 * Computes image derivatives by separable correlation: a horizontal kernel over the source rows,
 * then a vertical one over the stored results. Sobel builds both kernels with sobelKernels and
 * hands them to sepFilter3 for aperture 3 or to sepFilter otherwise. Both filters keep just the
 * latest horizontal results in a ring buffer, so output rows have to be produced from top to
 * bottom. They differ at the border: sepFilter3 runs its vertical pass on every row, while
 * sepFilter skips a margin as wide as the kernel length in each direction.
 */
#include "sobel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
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
    // Example for size 5, order 1: three summing passes turn 1 0 0 0 0 into 1 3 3 1 0, and one
    // differencing pass turns that into -1 -2 0 2 1.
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
    // Each summing pass doubles the total of the taps, hence one halving per pass: ldexp returns
    // 1/8 for size 5 and order 1.
    if (normalise) k *= static_cast<T>(std::ldexp(1.0, -(size - order - 1)));
}

// out[x] = sum over i < N of k[i] * in[x + i * stride] for x < count, the
// taps added in order: stride 1 runs along a row, stride cols down a column.
template <typename T, int N>
[[gnu::always_inline]] inline void correlate_fixed(const T* __restrict in, std::ptrdiff_t stride,
                                                   const T* k, T* __restrict out, int count) {
    T taps[N];
    for (int i = 0; i < N; ++i) taps[i] = k[i];
    for (int x = 0; x < count; ++x) {
        T sum = wrap_mul(taps[0], in[x]);
        for (int i = 1; i < N; ++i) sum = wrap_add(sum, wrap_mul(taps[i], in[x + i * stride]));
        out[x] = sum;
    }
}

// The same for any n: one pass over out per tap.
template <typename T>
[[gnu::always_inline]] inline void correlate_any(const T* __restrict in, std::ptrdiff_t stride,
                                                 const T* k, int n, T* __restrict out, int count) {
    // The first tap assigns instead of adding, so out needs no clearing; n must be at least 1.
    const T first = k[0];
    for (int x = 0; x < count; ++x) out[x] = wrap_mul(first, in[x]);
    for (int i = 1; i < n; ++i) {
        const T tap = k[i];
        const T* __restrict row = in + i * stride;
        for (int x = 0; x < count; ++x) out[x] = wrap_add(out[x], wrap_mul(tap, row[x]));
    }
}

template <typename T>
[[gnu::always_inline]] inline void correlate_sizes(const T* in, std::ptrdiff_t stride, const T* k,
                                                   int n, T* out, int count) {
    switch (n) {
        case 1:
            return correlate_fixed<T, 1>(in, stride, k, out, count);
        case 3:
            return correlate_fixed<T, 3>(in, stride, k, out, count);
        case 5:
            return correlate_fixed<T, 5>(in, stride, k, out, count);
        case 7:
            return correlate_fixed<T, 7>(in, stride, k, out, count);
        default:
            return correlate_any(in, stride, k, n, out, count);
    }
}

// The float rows at the widest vectors the processor has.
FILTER_AVX2_DISPATCH(correlate_float,
                     (const float* in, std::ptrdiff_t stride, const float* k, int n, float* out,
                      int count),
                     (in, stride, k, n, out, count), correlate_sizes<float>)

template <typename T>
void correlate(const T* in, std::ptrdiff_t stride, const T* k, int n, T* out, int count) {
    if constexpr (std::is_same_v<T, float>)
        correlate_float(in, stride, k, n, out, count);
    else
        correlate_sizes(in, stride, k, n, out, count);
}

template <typename T>
void copy_row(const T* in, T* out, int cols) {
    std::copy(in, in + cols, out);
}

// One row through the 3-tap horizontal kernel; both end columns copied.
template <typename T>
void correlate_row3(const T* in, T* out, int cols, const T* a) {
    out[0] = in[0];
    out[cols - 1] = in[cols - 1];
    // The input starts one column left of the output, which centres the three taps; for one or two
    // columns the copied ends already fill the row.
    if (cols > 2) correlate(in, 1, a, 3, out + 1, cols - 2);
}

template <typename T>
[[gnu::always_inline]] inline void combine_rows3_any(const T* __restrict above,
                                                     const T* __restrict at,
                                                     const T* __restrict below, T* __restrict out,
                                                     int cols, const T* b) {
    const T b0 = b[0], b1 = b[1], b2 = b[2];
    for (int x = 0; x < cols; ++x)
        out[x] =
            wrap_add(wrap_add(wrap_mul(b0, above[x]), wrap_mul(b1, at[x])), wrap_mul(b2, below[x]));
}

FILTER_AVX2_DISPATCH(combine_rows3_float,
                     (const float* above, const float* at, const float* below, float* out, int cols,
                      const float* b),
                     (above, at, below, out, cols, b), combine_rows3_any<float>)

template <typename T>
void combine_rows3(const T* above, const T* at, const T* below, T* out, int cols, const T* b) {
    if constexpr (std::is_same_v<T, float>)
        combine_rows3_float(above, at, below, out, cols, b);
    else
        combine_rows3_any(above, at, below, out, cols, b);
}

template <typename T>
void require_filter_arguments(const Matrix<T>& src, const Matrix<T>& dst, const char* sameMessage,
                              const char* blockMessage) {
    // Both filters still read source rows after writing output rows, and sepFilter3 even returns
    // to row 0 for the last one, so the results cannot go into src.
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

// Source row i mod rows goes to ring row i mod 3; ring row 2 is still zero
// when row 0 is written, which makes the row above the image zero.
template <typename T>
SepFilter3Rows<T>::SepFilter3Rows(const Matrix<T>& src, const Matrix<T>& kx, const Matrix<T>& ky)
    : src(src), ring(3 * static_cast<std::size_t>(src.cols), T(0)) {
    FILTER_CHECK(kx.isValid() && ky.isValid() && kx.getSize() >= 3 && ky.getSize() >= 3);
    std::copy(kx.data, kx.data + 3, this->kx);
    std::copy(ky.data, ky.data + 3, this->ky);
    // Row 0 is filtered ahead of time, so with i at 1 the first call of next delivers output row
    // 0.
    correlate_row3(src[0], &ring[0], src.cols, this->kx);
    i = 1;
}

template <typename T>
void SepFilter3Rows<T>::next(T* out) {
    const int rows = src.rows, cols = src.cols;
    // The call for the last output row has i equal to rows, and the modulo brings in row 0 as the
    // row below the image.
    correlate_row3(src[i % rows], &ring[(i % 3) * cols], cols, kx);
    // With i = 4 the ring rows are 2, 0 and 1, holding source rows 2, 3 and 4, and the output is
    // row 3.
    combine_rows3(&ring[((i + 1) % 3) * cols], &ring[((i + 2) % 3) * cols], &ring[(i % 3) * cols],
                  out, cols, ky);
    ++i;
}

template <typename T>
void sepFilter3(const Matrix<T>& src, Matrix<T>& dst, const Matrix<T>& kx, const Matrix<T>& ky) {
    require_filter_arguments(src, dst, "sepFilter3: dst must not be src",
                             "sepFilter3: source without block");
    FILTER_CHECK(kx.isValid() && ky.isValid() && kx.getSize() >= 3 && ky.getSize() >= 3);
    shape_like(dst, src);
    // An empty image must stop here: next takes a remainder by rows, and correlate_row3 touches
    // column 0.
    if (src.rows == 0 || src.cols == 0) return;
    SepFilter3Rows<T> rows(src, kx, ky);
    for (int y = 0; y < src.rows; ++y) rows.next(dst[y]);
}

template <typename T>
void sepFilter(const Matrix<T>& src, Matrix<T>& dst, const Matrix<T>& kx, const Matrix<T>& ky) {
    require_filter_arguments(src, dst, "sepFilter: dst must not be src",
                             "sepFilter: source without block");
    FILTER_CHECK(kx.isValid() && ky.isValid() && kx.cols == 1 && ky.cols == 1 && kx.rows >= 1 &&
                 ky.rows >= 1);
    const int rows = src.rows, cols = src.cols;
    const int nx = kx.rows, ny = ky.rows;
    const int ax = (nx - 1) / 2, ay = (ny - 1) / 2;
    // The margins take one kernel length at each end, so filtering needs at least one line between
    // them: 5 taps leave 10 columns as they are but filter column 5 of 11.
    const bool filterRows = nx < cols - nx, filterColumns = ny < rows - ny;
    // The last ny horizontal results, each stored twice (slots s and s + ny),
    // so that the ny rows around any output row lie back to back.
    const std::size_t stride = static_cast<std::size_t>(cols);
    std::vector<T> ring(2 * static_cast<std::size_t>(ny) * stride);
    // With ny = 5, output row 8 needs rows 6 to 10: slots 1 to 4 hold rows 6 to 9 and slot 5 is
    // the second copy of row 10, so one stride reaches them all.
    auto slot = [&](int i) { return &ring[static_cast<std::size_t>(i % ny) * stride]; };
    shape_like(dst, src);
    if (rows == 0 || cols == 0) return;
    auto emit = [&](int y) {
        // Margin rows receive the horizontal result alone. Row y is still in the ring here, since
        // output lags by at most ay rows and ay is below ny.
        if (filterColumns && y >= ny && y < rows - ny)
            correlate(slot(y - ay), cols, ky.data, ny, dst[y], cols);
        else
            copy_row(slot(y), dst[y], cols);
    };
    for (int i = 0; i < rows; ++i) {
        T* h = slot(i);
        // The whole row is copied first so that the nx columns at each end keep source values; the
        // filter then overwrites the middle, its first window starting ax columns left of column
        // nx.
        copy_row(src[i], h, cols);
        if (filterRows) correlate(src[i] + nx - ax, 1, kx.data, nx, h + nx, cols - 2 * nx);
        // The second copy has to follow the filtering, or windows that cross the end of the ring
        // would mix in unfiltered rows.
        copy_row(h, h + ny * stride, cols);
        if (i >= ay) emit(i - ay);
    }
    // The last ay rows lie in the bottom margin and are just copied. An image shorter than ay has
    // produced no output yet, and max starts it at row 0: one row with ny = 5 gives max(0, -1).
    for (int y = std::max(0, rows - ay); y < rows; ++y) emit(y);
}

template <typename T>
void Sobel(const Matrix<T>& src, Matrix<T>& dst, int dx, int dy, int ksize) {
    if (&src == &dst) throw "Sobel: dst must not be src";
    Matrix<T> kx, ky;
    sobelKernels(kx, ky, dx, dy, ksize);
    // The choice follows ksize, not the kernel lengths: aperture 1 goes to sepFilter even where
    // kernel_size raised a kernel to three taps, and so gets the margins of that function.
    if (ksize == 3)
        sepFilter3(src, dst, kx, ky);
    else
        sepFilter(src, dst, kx, ky);
}

#define SOBEL_INSTANCE(T)                                                                          \
    template class SepFilter3Rows<T>;                                                              \
    template void sobelKernels<T>(Matrix<T>&, Matrix<T>&, int, int, int);                          \
    template void sobelKernels<T>(Matrix<T>&, Matrix<T>&, int, int, int, bool);                    \
    template void sepFilter3<T>(const Matrix<T>&, Matrix<T>&, const Matrix<T>&, const Matrix<T>&); \
    template void sepFilter<T>(const Matrix<T>&, Matrix<T>&, const Matrix<T>&, const Matrix<T>&);  \
    template void Sobel<T>(const Matrix<T>&, Matrix<T>&, int, int, int);

// The template bodies are defined above, so other element types link only after a line of their
// own is added.
SOBEL_INSTANCE(float)
SOBEL_INSTANCE(short)
