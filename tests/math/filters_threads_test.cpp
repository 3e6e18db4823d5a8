/*
 * Checks that the filters give the same pixels when several threads run them at once as when one
 * thread does, with an image per thread. The main thread first records a reference result for each
 * image; the workers then repeat those calls and count differences. Images and references are only
 * read while the workers run, and the count is read after all of them have joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filter_test_support.h"
#include "image_filters.h"

namespace {

// Everything the corner step's two worker threads call, on one image.
std::vector<Matrix<float>> run_filters(const Matrix<float>& src) {
    std::vector<Matrix<float>> out(5);
    Sobel(src, out[0], 1, 0, 3);
    Sobel(src, out[1], 0, 1, 5);
    out[2] = src;
    lowPass(out[2], 3);
    maxFilter5(out[2]);
    out[3] = Matrix<float>(src.rows, src.cols);
    Canny(src, out[3], 100, 300, 3);
    out[4] = Matrix<float>(src.rows, 6 * src.cols);
    cornerResponse(src, out[4], 3, 3, 2, 0.04);
    return out;
}

bool same(const std::vector<Matrix<float>>& a, const std::vector<Matrix<float>>& b) {
    // Relies on both vectors having the same length. Floats are compared exactly, so a NaN pixel
    // counts as a difference.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].getSize() != b[i].getSize()) return false;
        for (int j = 0; j < a[i].getSize(); ++j)
            if (a[i].data[j] != b[i].data[j]) return false;
    }
    return true;
}

TEST(FilterThreads, ConcurrentCallsOnOwnImagesGiveTheSingleThreadResults) {
    const int threads = 4, rounds = 20;
    std::vector<Matrix<float>> images;
    std::vector<std::vector<Matrix<float>>> expected;
    for (int t = 0; t < threads; ++t) {
        images.push_back(random_image(96 + 8 * t, 120, 40 + t));
        expected.push_back(run_filters(images.back()));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r)
                if (!same(run_filters(images[t]), expected[t])) ++mismatches;
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
