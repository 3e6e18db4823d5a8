// Matrix products, inverse, transpose and image means next to their
// references, measured in the same run: Eigen fixed-size matrices for the
// small algebra, memcpy of the same bytes for the transpose, and plain
// two-pass loops for the box filter and the 3 x 3 mean. After the run a table
// prints each figure beside its reference with the ratio and the target.

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Matrix.h"
#include "matrix_algebra.h"
#include "default_flags.h"
#include "pair_summary.h"

namespace {

template <int N>
Matrix<double> small_matrix(double seed) {
    Matrix<double> m(N, N);
    for (int i = 0; i < N * N; ++i) m.data[i] = std::sin(seed + i) + (i % (N + 1) == 0 ? N : 0);
    return m;
}

template <int N>
Eigen::Matrix<double, N, N> to_eigen(const Matrix<double>& m) {
    Eigen::Matrix<double, N, N> e;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) e(r, c) = m.at(r, c);
    return e;
}

template <int N>
void BM_MultiplyMatrix(benchmark::State& state) {
    Matrix<double> a = small_matrix<N>(0.3), b = small_matrix<N>(1.7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data);
        benchmark::DoNotOptimize(b.data);
        Matrix<double> p = multiply(a, b);
        benchmark::DoNotOptimize(p.data);
        benchmark::ClobberMemory();
    }
}

template <int N>
void BM_MultiplyEigen(benchmark::State& state) {
    Eigen::Matrix<double, N, N> a = to_eigen<N>(small_matrix<N>(0.3));
    Eigen::Matrix<double, N, N> b = to_eigen<N>(small_matrix<N>(1.7));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Eigen::Matrix<double, N, N> p = a * b;
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
}

// The block every returned result takes and gives back (Eigen's fixed-size
// values live on the stack); shown beside the products to split the figure.
void BM_ResultAllocation(benchmark::State& state) {
    for (auto _ : state) {
        Matrix<double> m(4, 4);
        benchmark::DoNotOptimize(m.data);
        benchmark::ClobberMemory();
    }
}

void BM_InverseMatrix(benchmark::State& state) {
    Matrix<double> a = small_matrix<4>(0.9);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data);
        Matrix<double> inv = inverse(a);
        benchmark::DoNotOptimize(inv.data);
        benchmark::ClobberMemory();
    }
}

void BM_Invert4x4Kernel(benchmark::State& state) {
    Matrix<double> a = small_matrix<4>(0.9);
    double out[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data);
        benchmark::DoNotOptimize(invert4x4(a.data, out));
        benchmark::ClobberMemory();
    }
}

void BM_InverseEigen(benchmark::State& state) {
    Eigen::Matrix4d a = to_eigen<4>(small_matrix<4>(0.9));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Eigen::Matrix4d inv = a.inverse();
        benchmark::DoNotOptimize(inv);
        benchmark::ClobberMemory();
    }
}

constexpr int kTransposeSize = 4096;

void BM_TransposeMatrix(benchmark::State& state) {
    Matrix<float> m(kTransposeSize, kTransposeSize);
    for (int i = 0; i < m.getSize(); ++i) m.data[i] = static_cast<float>(i & 1023);
    for (auto _ : state) {
        m.transpose();
        benchmark::DoNotOptimize(m.data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.getBytes()));
}

void BM_TransposeMemcpy(benchmark::State& state) {
    std::vector<float> src(static_cast<size_t>(kTransposeSize) * kTransposeSize, 1.0f);
    for (auto _ : state) {
        // A fresh destination per pass, as transpose allocates one.
        Matrix<float> dst;
        dst.resizeKeep(kTransposeSize, kTransposeSize);
        std::memcpy(dst.data, src.data(), src.size() * sizeof(float));
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size() * sizeof(float)));
}

constexpr int kImageRows = 1080;
constexpr int kImageCols = 1920;
constexpr int kBoxRadius = 4;

Matrix<float> test_image() {
    Matrix<float> m(kImageRows, kImageCols);
    for (int r = 0; r < kImageRows; ++r)
        for (int c = 0; c < kImageCols; ++c) m.at(r, c) = static_cast<float>((r * 31 + c * 17) % 251);
    return m;
}

void BM_BoxFilterMatrix(benchmark::State& state) {
    const Matrix<float> src = test_image();
    Matrix<float> rowsPass, out;
    for (auto _ : state) {
        rowsPass.boxFilterRows(src, kBoxRadius);
        out.boxFilterColumns(rowsPass, kBoxRadius);
        benchmark::DoNotOptimize(out.data);
    }
}

// Reference: running sums along each row, then down each column in place of
// transposes; same border rule (the first and last r samples are copied).
void plain_box_two_pass(const float* src, float* tmp, float* out, int rows, int cols, int r) {
    const int n = 2 * r + 1;
    const float w = 1.0f / static_cast<float>(n);
    for (int y = 0; y < rows; ++y) {
        const float* s = src + y * cols;
        float* t = tmp + y * cols;
        float sum = 0;
        for (int i = 0; i < n; ++i) sum += s[i];
        for (int i = 0; i < r; ++i) {
            t[i] = s[i];
            t[cols - 1 - i] = s[cols - 1 - i];
        }
        t[r] = sum * w;
        for (int i = r + 1; i < cols - r; ++i) {
            sum += s[i + r] - s[i - r - 1];
            t[i] = sum * w;
        }
    }
    std::vector<float> sums(cols, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < cols; ++x) sums[x] += tmp[y * cols + x];
    for (int y = 0; y < r; ++y) {
        std::memcpy(out + y * cols, tmp + y * cols, cols * sizeof(float));
        std::memcpy(out + (rows - 1 - y) * cols, tmp + (rows - 1 - y) * cols, cols * sizeof(float));
    }
    for (int x = 0; x < cols; ++x) out[r * cols + x] = sums[x] * w;
    for (int y = r + 1; y < rows - r; ++y) {
        const float* add = tmp + (y + r) * cols;
        const float* sub = tmp + (y - r - 1) * cols;
        float* o = out + y * cols;
        for (int x = 0; x < cols; ++x) {
            sums[x] += add[x] - sub[x];
            o[x] = sums[x] * w;
        }
    }
}

void BM_BoxFilterPlain(benchmark::State& state) {
    const Matrix<float> src = test_image();
    std::vector<float> tmp(src.getSize()), out(src.getSize());
    for (auto _ : state) {
        plain_box_two_pass(src.data, tmp.data(), out.data(), kImageRows, kImageCols, kBoxRadius);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Box3Matrix(benchmark::State& state) {
    const Matrix<float> src = test_image();
    Matrix<float> m;
    for (auto _ : state) {
        m = src;
        m.box3();
        benchmark::DoNotOptimize(m.data);
    }
}

// Reference: horizontal sums of three, then vertical sums of three.
void BM_Box3Plain(benchmark::State& state) {
    const Matrix<float> src = test_image();
    std::vector<float> rowSums(src.getSize()), out(src.getSize());
    const int cols = kImageCols;
    for (auto _ : state) {
        for (int y = 0; y < kImageRows; ++y) {
            const float* s = src[y];
            float* t = rowSums.data() + y * cols;
            for (int x = 1; x < cols - 1; ++x) t[x] = s[x - 1] + s[x] + s[x + 1];
        }
        std::fill(out.begin(), out.end(), 0.0f);
        for (int y = 1; y < kImageRows - 1; ++y) {
            const float* a = rowSums.data() + (y - 1) * cols;
            float* o = out.data() + y * cols;
            for (int x = 1; x < cols - 1; ++x) o[x] = (a[x] + a[x + cols] + a[x + 2 * cols]) * (1.0f / 9.0f);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// The small algebra takes nanoseconds: its summary figures are medians of
// repetitions, so that one disturbed run does not decide the ratio.
constexpr int kSmallRepetitions = 7;
BENCHMARK_TEMPLATE(BM_MultiplyMatrix, 3)->Repetitions(kSmallRepetitions);
BENCHMARK_TEMPLATE(BM_MultiplyEigen, 3)->Repetitions(kSmallRepetitions);
BENCHMARK_TEMPLATE(BM_MultiplyMatrix, 4)->Repetitions(kSmallRepetitions);
BENCHMARK_TEMPLATE(BM_MultiplyEigen, 4)->Repetitions(kSmallRepetitions);
BENCHMARK(BM_ResultAllocation)->Repetitions(kSmallRepetitions);
BENCHMARK(BM_InverseMatrix)->Repetitions(kSmallRepetitions);
BENCHMARK(BM_Invert4x4Kernel)->Repetitions(kSmallRepetitions);
BENCHMARK(BM_InverseEigen)->Repetitions(kSmallRepetitions);
BENCHMARK(BM_TransposeMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransposeMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxFilterMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxFilterPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box3Matrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box3Plain)->Unit(benchmark::kMillisecond);

// Console output as usual, plus a closing table of each figure against its
// reference from the same run.
class ComparisonReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            // Keyed by the name without the run options ("/repeats:7").
            nanoseconds_[run.run_name.function_name] =
                run.GetAdjustedRealTime() * unit_in_nanoseconds(run.time_unit);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Pair {
            const char* what;
            const char* ours;
            const char* reference;
            double target;
        };
        const Pair pairs[] = {
            {"3x3 multiply vs Eigen", "BM_MultiplyMatrix<3>", "BM_MultiplyEigen<3>", 1.5},
            {"4x4 multiply vs Eigen", "BM_MultiplyMatrix<4>", "BM_MultiplyEigen<4>", 1.5},
            {"4x4 inverse vs Eigen", "BM_InverseMatrix", "BM_InverseEigen", 1.5},
            {"4x4 kernel vs Eigen", "BM_Invert4x4Kernel", "BM_InverseEigen", 1.5},
            {"4x4 result block vs Eigen mul", "BM_ResultAllocation", "BM_MultiplyEigen<4>", 0.0},
            {"4096^2 transpose vs memcpy", "BM_TransposeMatrix", "BM_TransposeMemcpy", 3.0},
            {"box filter vs plain", "BM_BoxFilterMatrix", "BM_BoxFilterPlain", 0.0},
            {"3x3 mean vs plain", "BM_Box3Matrix", "BM_Box3Plain", 0.0},
        };
        std::printf("\n%-28s %14s %14s %8s %8s\n", "comparison", "ours (ns)", "reference (ns)",
                    "ratio", "target");
        for (const Pair& p : pairs) {
            const auto ours = nanoseconds_.find(p.ours);
            const auto ref = nanoseconds_.find(p.reference);
            if (ours == nanoseconds_.end() || ref == nanoseconds_.end()) continue;
            const double ratio = ours->second / ref->second;
            if (p.target > 0)
                std::printf("%-28s %14.1f %14.1f %8.2f %7.1fx\n", p.what, ours->second, ref->second,
                            ratio, p.target);
            else
                std::printf("%-28s %14.1f %14.1f %8.2f %8s\n", p.what, ours->second, ref->second,
                            ratio, "-");
        }
    }

private:
    static double unit_in_nanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    std::map<std::string, double> nanoseconds_;
};

}  // namespace

// Repetitions run in random order across the benchmarks, so that a busy
// spell of the machine falls on both sides of a pair; options given on the
// command line come later and win.
int main(int argc, char** argv) {
    if (!initialize_with_defaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}))
        return 1;
    ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
