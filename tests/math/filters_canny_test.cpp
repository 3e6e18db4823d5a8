/*
 * Checks the float and short forms of Canny by exact comparison with a slow reference that takes
 * its derivatives from Sobel and then redoes thresholds, suppression and edge tracking pixel by
 * pixel. Because the reference leans on Sobel, a change of Sobel's border rules moves it too; the
 * step and constant images, whose edges are worked out by hand, are what pins those rules down
 * here. The remaining tests cover refusals, in-place use and a run of calls on frames of different
 * sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "canny.h"
#include "filter_test_support.h"
#include "sobel.h"

namespace {

// Turns a double into a whole number in the 32-bit range: NaN becomes 0, values beyond either end
// stop there, and the rest lose their fraction towards zero, so -2.7 gives -2. The range tests
// come before the cast because casting a double that the integer type cannot hold is undefined.
std::int64_t clamp_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(v);
}

// Canny written plainly: per-pixel sector suppression over the whole
// magnitude image, then a breadth-first walk from every seed.
template <typename T>
Matrix<T> reference_canny(const Matrix<T>& src, double low, double high, int aperture) {
    const int rows = src.rows, cols = src.cols;
    Matrix<T> gx, gy;
    Sobel(src, gx, 1, 0, aperture);
    Sobel(src, gy, 0, 1, aperture);
    if (low > high) std::swap(low, high);
    // Magnitudes are whole numbers, so for them m > floor(t) and m > t agree: 401 passes a
    // threshold of 400.9 and 400 does not. The swap comes first so that lo never exceeds hi.
    const std::int64_t lo = clamp_to_int(std::floor(low)), hi = clamp_to_int(std::floor(high));
    // |gx| + |gy|, taken as 0 outside the image, so border pixels can be compared with neighbours
    // that do not exist. Float sums are rounded to float before the fraction is dropped; short
    // derivatives are widened to int first, since |-32768| does not fit in 16 bits.
    auto magnitude = [&](int y, int x) -> std::int64_t {
        if (y < 0 || y >= rows || x < 0 || x >= cols) return 0;
        if (std::is_same_v<T, float>)
            return clamp_to_int(
                static_cast<float>(std::fabs(gx.at(y, x)) + std::fabs(gy.at(y, x))));
        return std::abs(static_cast<int>(gx.at(y, x))) + std::abs(static_cast<int>(gy.at(y, x)));
    };
    std::vector<int> state(static_cast<size_t>(rows) * cols, 0);  // 0 none, 1 candidate, 2 edge
    std::deque<std::pair<int, int>> queue;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const std::int64_t m = magnitude(y, x);
            if (m <= lo) continue;
            const std::int64_t gxi = clamp_to_int(gx.at(y, x)), gyi = clamp_to_int(gy.at(y, x));
            // Kept in 64 bits for the products below: a clamped derivative can reach 2^31, and
            // 2^31 x 32768 is 2^46.
            const std::int64_t ax = std::llabs(gxi), ay = std::llabs(gyi);
            bool maximum;
            // Sorts the gradient direction by ay / ax without dividing. Below 13573 / 32768, about
            // 0.414 or the tangent of 22.5 degrees, it is horizontal; above 79109 / 32768, about
            // 2.414, vertical; anything between is diagonal. With ax = 100, ay = 41 is horizontal
            // and ay = 42 diagonal.
            if (ay * 32768 < ax * 13573) {
                // Strict on the left, loose on the right: when two neighbours tie, the left one
                // survives and the edge stays one pixel wide. The vertical case keeps the upper
                // one in the same way.
                maximum = m > magnitude(y, x - 1) && m >= magnitude(y, x + 1);
            } else if (ay * 32768 > ax * (13573 + 65536)) {
                maximum = m > magnitude(y - 1, x) && m >= magnitude(y + 1, x);
            } else {
                // Equal signs, with 0 counted as positive, compare along the diagonal from upper
                // left to lower right, opposite signs along the other. Both tests are strict, so
                // two equal diagonal neighbours suppress each other.
                const int s = (gxi >= 0) == (gyi >= 0) ? 1 : -1;
                maximum = m > magnitude(y - 1, x - s) && m > magnitude(y + 1, x + s);
            }
            if (!maximum) continue;
            state[y * cols + x] = m > hi ? 2 : 1;
            if (m > hi) queue.emplace_back(y, x);
        }
    while (!queue.empty()) {
        const auto [y, x] = queue.front();
        queue.pop_front();
        for (int v = y - 1; v <= y + 1; ++v)
            for (int u = x - 1; u <= x + 1; ++u)
                if (v >= 0 && v < rows && u >= 0 && u < cols && state[v * cols + u] == 1) {
                    // Marked when queued, not when taken out, so a pixel enters the queue at most
                    // once and the walk ends. Candidates that no chain of neighbours links to a
                    // seed stay at 1 and come out as 0.
                    state[v * cols + u] = 2;
                    queue.emplace_back(v, u);
                }
    }
    Matrix<T> out(rows, cols);
    for (int i = 0; i < out.getSize(); ++i) out.data[i] = state[i] == 2 ? 255 : 0;
    return out;
}

// Gives dst the shape of src before the call, because Canny refuses any other shape.
template <typename T>
Matrix<T> canny(const Matrix<T>& src, double low, double high, int aperture) {
    Matrix<T> dst(src.rows, src.cols);
    Canny(src, dst, low, high, aperture);
    return dst;
}

// Structured pictures: a bright disc and rectangle on a ramp with a step.
Matrix<float> structured_image(int rows, int cols, float contrast) {
    Matrix<float> m(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            float v = 0.3f * x + 0.2f * y;
            // Whole-number arithmetic: at 48 x 64 the disc is centred on x = 21, y = 24 and takes
            // squared distances below 256, a radius of 16.
            if ((x - cols / 3) * (x - cols / 3) + (y - rows / 2) * (y - rows / 2) < rows * rows / 9)
                v += 1.0f;
            // At 48 x 64 this covers x 33 to 60 and y 3 to 23. It overlaps the disc, and both
            // offsets add up there.
            if (x > cols / 2 && x < cols - 3 && y > 2 && y < rows / 2) v += 0.6f;
            if (x > cols * 3 / 4) v += 0.4f;
            m.at(y, x) = v * contrast;
        }
    return m;
}

TEST(Canny, EqualsThePlainReferenceOnRandomAndStructuredImages) {
    struct Picture {
        std::string name;
        Matrix<float> image;
        double low, high;
    };
    std::vector<Picture> pictures;
    for (const ImageShape& shape : filter_shapes()) {
        pictures.push_back({std::string("random ") + shape.name,
                            random_image(shape.rows, shape.cols, 21), 300, 900});
        // At aperture 3 these thresholds floor to 0 and 1, so a truncated magnitude of 1 is
        // already a candidate and 2 a seed.
        pictures.push_back({std::string("small values ") + shape.name,
                            random_image(shape.rows, shape.cols, 22, 0.0, 0.5), 0.5, 1.5});
    }
    pictures.push_back({"structured", structured_image(48, 64, 100.0f), 40, 120});
    pictures.push_back({"structured low contrast", structured_image(37, 52, 20.0f), 10, 60});
    // 16-bit range: |gx| reaches 4 x 65535, beyond what 32-bit sector products hold.
    pictures.push_back({"16-bit range", random_image(30, 40, 23, 0.0, 65535.0), 20000, 90000});
    pictures.push_back({"16-bit structured", structured_image(40, 40, 30000.0f), 5000, 30000});
    for (const Picture& p : pictures)
        for (int aperture : {3, 5, 7}) {
            SCOPED_TRACE(p.name + " aperture " + std::to_string(aperture));
            // Roughly how much more the larger apertures gain on noise.
            const double scale = aperture == 3 ? 1 : aperture == 5 ? 7 : 70;
            const Matrix<float> edges = canny(p.image, p.low * scale, p.high * scale, aperture);
            expect_image_eq(edges,
                            reference_canny(p.image, p.low * scale, p.high * scale, aperture));
            // The comparison means something only where edges were found.
            if (p.image.rows >= 30 && p.image.cols >= 30) {
                EXPECT_GT(edges.sum(), 0.0f);
            }
        }
}

TEST(Canny, ShortOverloadEqualsTheReference) {
    for (const ImageShape& shape : filter_shapes())
        for (int aperture : {3, 5}) {
            SCOPED_TRACE(std::string(shape.name) + " aperture " + std::to_string(aperture));
            // With samples up to 2000, |gx| stays within 4 x 2000 = 8000 at aperture 3 but can
            // reach 48 x 2000 = 96000 at aperture 5, past 16 bits. The reference then works on the
            // wrapped derivatives Sobel delivers.
            const Matrix<short> src = random_image<short>(shape.rows, shape.cols, 24, 0, 2000);
            expect_image_eq(canny(src, 2000, 6000, aperture),
                            reference_canny(src, 2000, 6000, aperture));
        }
}

TEST(Canny, ThresholdsAreFlooredAndMayComeSwapped) {
    const Matrix<float> flat = constant_image(7, 9, 1000.0f);
    const Matrix<float> noisy = random_image(30, 30, 25);
    // sameLow and sameHigh are whole, ordered thresholds that must give the same edges as low and
    // high.
    struct Case {
        const char* name;
        const Matrix<float>& image;
        double low, high;
        double sameLow, sameHigh;
    };
    // Every border pixel of the constant image but the inner bottom row has magnitude 4000.
    const Case cases[] = {
        {"floored", noisy, 400.9, 900.5, 400, 900},
        {"swapped", noisy, 900, 300, 300, 900},
        {"high equal to the magnitude seeds nothing", flat, 400, 4000.5, 0, 1e9},
        {"low equal to the magnitude is no candidate", flat, 4000.2, 3999.5, 0, 1e9},
        {"just below the magnitude", flat, 400, 3999.9, 400, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the pair 4000.2 and 3999.5 the swap and floor give 3999 and 4000: pixels of
        // magnitude 4000 become candidates, but none exceeds 4000, so nothing seeds them. The
        // result is as empty as with a high threshold of 1e9. With 3999.9, floored to 3999, the
        // same pixels do seed.
        expect_image_eq(canny(c.image, c.low, c.high, 3), canny(c.image, c.sameLow, c.sameHigh, 3));
    }
}

TEST(Canny, VerticalStepAndConstantImage) {
    const int rows = 8, cols = 12, k = 5;
    Matrix<float> step(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = k; x < cols; ++x) step.at(y, x) = 100;
    const Matrix<float> stepEdges = canny(step, 100, 200, 3);
    // Columns 4 and 5 both reach |gx| = 400 and the tie goes to the left one, k - 1. The last
    // column is not filtered horizontally, so it keeps 100, gives 400 and beats its zero
    // neighbours. Row 0 is left out because the zero row above it changes its derivatives.
    for (int y = 1; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            EXPECT_EQ(stepEdges.at(y, x), x == k - 1 || x == cols - 1 ? 255.0f : 0.0f)
                << "y " << y << " x " << x;

    const Matrix<float> flatEdges = canny(constant_image(rows, cols, 1000.0f), 400, 900, 3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The top right corner is missing: there gx = 3000 and gy = 1000, a horizontal
            // direction, and its magnitude of 4000 only ties with the pixel to its left. The inner
            // bottom row has no gradient, since row 0 stands in below it.
            const bool edge = x == 0 || (y == 0 && x < cols - 1) || (x == cols - 1 && y > 0);
            EXPECT_EQ(flatEdges.at(y, x), edge ? 255.0f : 0.0f) << "y " << y << " x " << x;
        }
    // A magnitude of 0 does not exceed a low threshold of 0, so a blank image has no candidates.
    EXPECT_EQ(canny(Matrix<float>(rows, cols), 0, 10, 3).maxValue(), 0.0f);
}

TEST(Canny, RefusesBadAperturesAndShapesWithoutWritingDst) {
    const Matrix<float> src = random_image(10, 12, 26);
    struct Case {
        const char* name;
        int aperture, dstRows, dstCols;
        const char* message;
    };
    const Case cases[] = {
        {"aperture 1", 1, 10, 12, "aperture_size wrong"},
        {"aperture 4", 4, 10, 12, "aperture_size wrong"},
        {"aperture 9", 9, 10, 12, "aperture_size wrong"},
        {"fewer rows", 3, 9, 12, "Canny: dst must have the shape of src"},
        {"more columns", 3, 10, 13, "Canny: dst must have the shape of src"},
        {"transposed", 3, 12, 10, "Canny: dst must have the shape of src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> dst = random_image(c.dstRows, c.dstCols, 27);
        const Matrix<float> before = dst;
        EXPECT_EQ(thrown_text([&] { Canny(src, dst, 10, 20, c.aperture); }), c.message);
        expect_image_eq(dst, before);
    }
    Matrix<short> src16(4, 4), dst16(4, 4);
    EXPECT_EQ(thrown_text([&] { Canny(src16, dst16, 10, 20, 4); }), "aperture_size wrong");
    // An empty source with an equally empty dst is accepted; thrown_text then yields an empty
    // string.
    Matrix<float> empty, emptyDst;
    EXPECT_EQ(thrown_text([&] { Canny(empty, emptyDst, 10, 20, 3); }), "");
}

TEST(Canny, WorksInPlace) {
    Matrix<float> image = structured_image(30, 40, 100.0f);
    // Computed before the in-place call, which overwrites the source pixels.
    const Matrix<float> expected = canny(image, 40, 120, 3);
    Canny(image, image, 40, 120, 3);
    expect_image_eq(image, expected);
}

}  // namespace

namespace {

// A photo-like frame: smooth shading, a few soft-edged shapes and mild grain,
// so that edges are sparse.
Matrix<float> photo_like(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    // The standard fixes the generator's sequence but not how the distribution maps it, so pixels
    // may differ between platforms. The tests only compare results on the same frame, never stored
    // values.
    std::uniform_real_distribution<float> grain(-1.5f, 1.5f);
    Matrix<float> m(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            float v = 80.0f + 60.0f * x / cols + 40.0f * std::sin(y * 0.01f);
            const float dx = x - cols * 0.4f, dy = y - rows * 0.5f;
            if (dx * dx + dy * dy < rows * rows * 0.04f) v += 70.0f;
            if (x > cols * 0.6f && x < cols * 0.8f && y > rows * 0.2f && y < rows * 0.7f)
                v -= 50.0f;
            m.at(y, x) = std::floor(v + grain(rng));
        }
    return m;
}

}  // namespace

// Calls on frames of changing size and content, in turn, each equal to the
// plain reference: nothing a call leaves behind reaches the next one.
TEST(Canny, FramesOfChangingSizesInTurnEqualTheReference) {
    struct Call {
        const char* name;
        Matrix<float> image;
        double low, high;
        int aperture;
    };
    std::vector<Call> calls;
    // Photo names put the width first while the arguments are rows, then columns; the random names
    // follow the argument order.
    calls.push_back({"photo 640x480", photo_like(480, 640, 1), 50, 150, 3});
    calls.push_back({"random 61x97", random_image(61, 97, 31), 300, 900, 3});
    calls.push_back({"photo 960x540", photo_like(540, 960, 2), 50, 150, 3});
    // Low enough for grain to count: samples differing by 3 give |gx| up to about 4 x 3 = 12
    // before gy is added.
    calls.push_back({"photo 640x480 low", photo_like(480, 640, 3), 5, 15, 3});
    calls.push_back({"random 200x300 aperture 5", random_image(200, 300, 32), 2000, 6000, 5});
    // Repeats the first call's frame and thresholds after other sizes, so state kept from the
    // calls between would show.
    calls.push_back({"photo 640x480 again", photo_like(480, 640, 1), 50, 150, 3});
    // Rows that start off the vector boundary and end with a partial vector.
    calls.push_back({"photo 601x523", photo_like(523, 601, 4), 50, 150, 3});
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        expect_image_eq(canny(c.image, c.low, c.high, c.aperture),
                        reference_canny(c.image, c.low, c.high, c.aperture));
    }
    Matrix<short> shortFrame = random_image<short>(480, 640, 33, 0, 2000);
    expect_image_eq(canny(shortFrame, 500.0, 1500.0, 3),
                    reference_canny(shortFrame, 500.0, 1500.0, 3));
}
