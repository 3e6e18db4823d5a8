// The image filters next to their OpenCV counterparts, single thread, on a
// textured float picture of 640 x 480 and 1920 x 1080 (8-bit for cv::Canny):
// lowPass beside cv::blur with a constant border, maxFilter5 beside a 5 x 5
// cv::dilate, Sobel beside cv::Sobel, Canny (L1) beside cv::Canny with both
// edge counts as counters, on the textured picture and on a photo-like one
// (sparse edges; minor page faults per call as a counter), and the corner response modes beside
// cornerMinEigenVal, cornerHarris and cornerEigenValsAndVecs. After the usual
// table, a summary prints the medians side by side with the ratio.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "image_filters.h"
#include "default_flags.h"
#include "pair_summary.h"

namespace {

struct Size {
    int cols, rows;
};

const Size kSizes[] = {{640, 480}, {1920, 1080}};

// Grey values 0..255 (whole numbers): gradients, rings and blocks under noise.
Matrix<float> textured_picture(Size size) {
    Matrix<float> m(size.rows, size.cols);
    unsigned noise = 2463534242u;
    for (int y = 0; y < size.rows; ++y)
        for (int x = 0; x < size.cols; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double dx = x - size.cols / 2.0, dy = y - size.rows / 2.0;
            double v = 90 + 50 * std::sin(std::sqrt(dx * dx + dy * dy) / 9.0) + 0.05 * x;
            if (((x / 48) + (y / 40)) % 3 == 0) v += 60;
            v += static_cast<double>(noise % 25);
            m.at(y, x) = static_cast<float>(std::floor(std::fmin(255.0, std::fmax(0.0, v))));
        }
    return m;
}

// Grey values 0..255: smooth shading, a disc, a dark block and mild grain,
// so that edges are sparse.
Matrix<float> photo_like_picture(Size size) {
    Matrix<float> m(size.rows, size.cols);
    unsigned noise = 2463534242u;
    for (int y = 0; y < size.rows; ++y)
        for (int x = 0; x < size.cols; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            float v = 80.0f + 60.0f * x / size.cols + 40.0f * std::sin(y * 0.01f);
            const float dx = x - size.cols * 0.4f, dy = y - size.rows * 0.5f;
            if (dx * dx + dy * dy < size.rows * size.rows * 0.04f) v += 70.0f;
            if (x > size.cols * 0.6f && x < size.cols * 0.8f && y > size.rows * 0.2f &&
                y < size.rows * 0.7f)
                v -= 50.0f;
            m.at(y, x) = std::floor(v + static_cast<float>(noise % 4) - 1.5f);
        }
    return m;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

cv::Mat as_mat(const Matrix<float>& m) {
    return cv::Mat(m.rows, m.cols, CV_32F, const_cast<float*>(m.data)).clone();
}

// An in-place filter of ours, timed without the copy that restores its input.
void in_place(benchmark::State& state, Size size,
              const std::function<void(Matrix<float>&)>& filter) {
    const Matrix<float> picture = textured_picture(size);
    Matrix<float> image = picture;
    for (auto _ : state) {
        state.PauseTiming();
        image = picture;
        state.ResumeTiming();
        filter(image);
        benchmark::DoNotOptimize(image.data);
        benchmark::ClobberMemory();
    }
}

void into_dst(benchmark::State& state, Size size,
              const std::function<void(const Matrix<float>&, Matrix<float>&)>& filter,
              int dstCols = 1) {
    const Matrix<float> picture = textured_picture(size);
    Matrix<float> dst(size.rows, size.cols * dstCols);
    for (auto _ : state) {
        filter(picture, dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

void opencv(benchmark::State& state, Size size,
            const std::function<void(const cv::Mat&, cv::Mat&)>& filter) {
    const cv::Mat src = as_mat(textured_picture(size));
    cv::Mat dst;
    for (auto _ : state) {
        filter(src, dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

void canny_ours(benchmark::State& state, const Matrix<float>& picture) {
    Matrix<float> edges(picture.rows, picture.cols);
    const long faults = minor_faults();
    for (auto _ : state) {
        Canny(picture, edges, 50, 150, 3);
        benchmark::DoNotOptimize(edges.data);
    }
    state.counters["edges"] = edges.sum() / 255;
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults),
                                                  benchmark::Counter::kAvgIterations);
}

void canny_opencv(benchmark::State& state, const Matrix<float>& picture) {
    cv::Mat picture8;
    as_mat(picture).convertTo(picture8, CV_8U);
    cv::Mat edges;
    const long faults = minor_faults();
    for (auto _ : state) {
        cv::Canny(picture8, edges, 50, 150, 3, false);
        benchmark::DoNotOptimize(edges.data);
    }
    state.counters["edges"] = cv::countNonZero(edges);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults),
                                                  benchmark::Counter::kAvgIterations);
}

constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/opencv";

void add(const std::string& name, const std::function<void(benchmark::State&)>& run) {
    benchmark::RegisterBenchmark(name.c_str(), run)->Unit(benchmark::kMillisecond);
}

// Benchmarks are named "<filter>_<cols>x<rows>" plus kOurs or kReference.
void register_pairs() {
    for (Size size : kSizes) {
        const std::string at = "_" + std::to_string(size.cols) + "x" + std::to_string(size.rows);
        for (int k : {3, 5, 7, 15}) {
            const std::string name = "lowPass" + std::to_string(k) + at;
            add(name + kOurs, [=](benchmark::State& s) {
                in_place(s, size, [k](Matrix<float>& m) { lowPass(m, k); });
            });
            add(name + kReference, [=](benchmark::State& s) {
                opencv(s, size, [k](const cv::Mat& src, cv::Mat& dst) {
                    cv::blur(src, dst, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_CONSTANT);
                });
            });
        }
        add("maxFilter5" + at + kOurs, [=](benchmark::State& s) { in_place(s, size, maxFilter5); });
        add("maxFilter5" + at + kReference, [=](benchmark::State& s) {
            const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
            opencv(s, size,
                   [kernel](const cv::Mat& src, cv::Mat& dst) { cv::dilate(src, dst, kernel); });
        });
        for (int k : {3, 5, 7})
            for (int dx : {1, 0}) {
                const int dy = 1 - dx;
                const std::string name =
                    std::string("Sobel_") + (dx ? "dx" : "dy") + std::to_string(k) + at;
                add(name + kOurs, [=](benchmark::State& s) {
                    into_dst(s, size, [=](const Matrix<float>& src, Matrix<float>& dst) {
                        Sobel(src, dst, dx, dy, k);
                    });
                });
                add(name + kReference, [=](benchmark::State& s) {
                    opencv(s, size, [=](const cv::Mat& src, cv::Mat& dst) {
                        cv::Sobel(src, dst, CV_32F, dx, dy, k);
                    });
                });
            }
        for (bool photo : {false, true}) {
            const std::string name = std::string(photo ? "Canny3photo" : "Canny3") + at;
            auto picture = [=] {
                return photo ? photo_like_picture(size) : textured_picture(size);
            };
            add(name + kOurs, [=](benchmark::State& s) { canny_ours(s, picture()); });
            add(name + kReference, [=](benchmark::State& s) { canny_opencv(s, picture()); });
        }
        const char* modeNames[] = {"minEigen", "harris", "eigenValsAndVecs"};
        for (int mode : {0, 1, 2}) {
            const std::string name = std::string("cornerResponse_") + modeNames[mode] + at;
            add(name + kOurs, [=](benchmark::State& s) {
                into_dst(
                    s, size,
                    [mode](const Matrix<float>& src, Matrix<float>& dst) {
                        cornerResponse(src, dst, 3, 3, mode, 0.04);
                    },
                    mode == 2 ? 6 : 1);
            });
            add(name + kReference, [=](benchmark::State& s) {
                opencv(s, size, [mode](const cv::Mat& src, cv::Mat& dst) {
                    if (mode == 0) cv::cornerMinEigenVal(src, dst, 3, 3);
                    if (mode == 1) cv::cornerHarris(src, dst, 3, 3, 0.04);
                    if (mode == 2) cv::cornerEigenValsAndVecs(src, dst, 3, 3);
                });
            });
        }
    }
}

}  // namespace

// Medians of five repetitions unless the command line says otherwise (later
// flags win). Set as defaults rather than per benchmark, so that the names
// stay "<case>/ours" and "<case>/opencv" for the pairing.
//
// Both sides allocate full-frame scratch in every call. glibc maps blocks at
// or above its mmap threshold afresh (and faults their pages in) and moves
// that threshold as blocks are freed, so a figure would depend on which cases
// ran before; a fixed threshold above any frame keeps the heap blocks reused.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    cv::setNumThreads(1);
    if (!initialize_with_defaults(argc, argv,
                                  {"--benchmark_repetitions=5", "--benchmark_min_time=0.1",
                                   "--benchmark_report_aggregates_only=true"}))
        return 1;
    register_pairs();
    return run_with_pair_summary(
        {kOurs, kReference, "pair (CPU ms per call, median)", "ours", "OpenCV", 40, 3, 2, nullptr},
        PairSummaryReporter::cpuTime());
}
