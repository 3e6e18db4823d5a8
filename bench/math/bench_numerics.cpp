// mtxSVD against LAPACK dgesvd and mtxInverse against dgetrf/dgetri on the
// same seeded matrices, timed in one run; a table at the end prints both
// times per size and their ratio (ours / LAPACK, below 1 means faster).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numerics.h"
#include "pair_summary.h"

extern "C" {
// LAPACK's Fortran interface takes its arguments by address, sizes included, and reads matrices
// column by column. An lwork of -1 asks for the best workspace size, returned in work[0], without
// decomposing anything.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info);
// Replaces a by its L and U factors and records the row swaps in ipiv. dgetri needs both, so it
// has to follow this call.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work,
             const int* lwork, int* info);
}

namespace {

// The seed comes from the shape alone (200 x 9 gives 200009), so both benchmarks of a pair get
// equal numbers without sharing a buffer.
std::vector<double> seeded_matrix(int rows, int cols) {
    std::mt19937 engine(static_cast<unsigned>(rows * 1000 + cols));
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> a(static_cast<size_t>(rows) * cols);
    for (double& x : a) x = value(engine);
    // In an n x n matrix the diagonal becomes at least n - 1, while the other entries of its row
    // add up to at most n - 1 in size; this keeps the inverse cases away from singular matrices.
    for (int i = 0; i < std::min(rows, cols); ++i) a[i * cols + i] += cols;
    return a;
}

void BM_mtxSVD(benchmark::State& state, int m, int n) {
    const std::vector<double> a = seeded_matrix(m, n);
    // The buffers are made before the timed loop. The input is const and goes in again unchanged,
    // so no copy is needed here.
    std::vector<double> u(m * n), w(n), v(n * n), rv1(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mtxSVD(a.data(), m, n, u.data(), w.data(), v.data(), rv1.data()));
        benchmark::ClobberMemory();
    }
}

void BM_dgesvd(benchmark::State& state, int m, int n) {
    const std::vector<double> a = seeded_matrix(m, n);
    // dgesvd destroys its input, hence work_a. With job 'S' it returns min(m, n) vectors per side;
    // the sizes of u and vt count on m >= n, which the registered shapes keep.
    std::vector<double> work_a(a.size()), s(n), u(m * n), vt(n * n);
    const char job = 'S';
    int lwork = -1, info = 0;
    double query = 0.0;
    dgesvd_(&job, &job, &m, &n, work_a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, &query,
            &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    for (auto _ : state) {
        // This copy is timed and counts as LAPACK's; without it the second iteration would
        // decompose what the first left behind.
        std::copy(a.begin(), a.end(), work_a.begin());
        dgesvd_(&job, &job, &m, &n, work_a.data(), &m, s.data(), u.data(), &m, vt.data(), &n,
                work.data(), &lwork, &info);
        benchmark::DoNotOptimize(info);
        benchmark::ClobberMemory();
    }
}

void BM_mtxInverse(benchmark::State& state, int n) {
    const std::vector<double> a = seeded_matrix(n, n);
    std::vector<double> out(n * n);
    for (auto _ : state) {
        mtxInverse(a.data(), n, out.data());
        benchmark::ClobberMemory();
    }
}

void BM_dgetri(benchmark::State& state, int n) {
    const std::vector<double> a = seeded_matrix(n, n);
    std::vector<double> out(n * n);
    std::vector<int> pivot(n);
    int lwork = -1, info = 0;
    double query = 0.0;
    // A size query, so it may come before out and pivot hold a factorisation.
    dgetri_(&n, out.data(), &n, pivot.data(), &query, &lwork, &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(lwork);
    for (auto _ : state) {
        // The inverse ends up in out, so without a fresh copy the next iteration would invert the
        // inverse.
        std::copy(a.begin(), a.end(), out.begin());
        dgetrf_(&n, &n, out.data(), &n, pivot.data(), &info);
        dgetri_(&n, out.data(), &n, pivot.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(info);
        benchmark::ClobberMemory();
    }
}

// Benchmark names are "<case>/<ours|lapack>"; the reporter pairs them up.
class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    // Colour codes go to a terminal but not into a redirected file.
    SideBySideReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            const std::string name = run.run_name.str();
            // Splits at the last slash: "svd 200x9/ours" gives the key "svd 200x9" and the side
            // "ours".
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string side = name.substr(slash + 1);
            // A new key starts with both times at 0, and a later summary run of the same name
            // overwrites the earlier time.
            Pair& pair = pairs_[name.substr(0, slash)];
            (side == "ours" ? pair.ours : pair.lapack) = run.GetAdjustedRealTime();
            // The map sorts by text, which would put "svd 100x100" before "svd 3x3"; order_ keeps
            // the order in which cases first ran, without duplicates.
            if (std::find(order_.begin(), order_.end(), name.substr(0, slash)) == order_.end())
                order_.push_back(name.substr(0, slash));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %14s %14s %8s\n", "case (ns per call)", "ours", "LAPACK", "ratio");
        for (const std::string& key : order_) {
            const Pair& p = pairs_[key];
            // A case without a LAPACK time still has 0 there and prints ratio 0.00 instead of
            // dividing by zero; 500 ns against 1000 ns prints 0.50.
            std::printf("%-22s %14.0f %14.0f %8.2f\n", key.c_str(), p.ours, p.lapack,
                        p.lapack > 0 ? p.ours / p.lapack : 0.0);
        }
        std::fflush(stdout);
    }

private:
    struct Pair {
        double ours = 0.0, lapack = 0.0;
    };
    std::map<std::string, Pair> pairs_;
    std::vector<std::string> order_;
};

void register_benchmarks() {
    const int svdShapes[][2] = {{3, 3}, {9, 9}, {200, 9}, {100, 100}};
    for (const auto& shape : svdShapes) {
        const int m = shape[0], n = shape[1];
        const std::string name = "svd " + std::to_string(m) + "x" + std::to_string(n);
        benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_mtxSVD, m, n);
        benchmark::RegisterBenchmark((name + "/lapack").c_str(), BM_dgesvd, m, n);
    }
    for (int n : {4, 8}) {
        const std::string name = "inverse " + std::to_string(n) + "x" + std::to_string(n);
        benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_mtxInverse, n);
        benchmark::RegisterBenchmark((name + "/lapack").c_str(), BM_dgetri, n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_benchmarks();
    SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
