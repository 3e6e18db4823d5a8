#include "class_smooth.h"

#include <algorithm>

#include "class_smooth_rows.h"
#include "vector_extensions.h"

const class_smooth_rows::Kernels class_smooth_rows::kPlain = {
    class_smooth_rows::classRow, class_smooth_rows::countRow, class_smooth_rows::meanRow};

namespace {

using class_smooth_rows::Kernels;

const Kernels& kernels() {
    static const Kernels& picked = []() -> const Kernels& {
        if (vector_extensions().avx512f) return class_smooth_rows::kAvx512;
        if (vector_extensions().avx2) return class_smooth_rows::kAvx2;
        return class_smooth_rows::kPlain;
    }();
    return picked;
}

// Rows of the class map and of the counts in use at once (see below).
constexpr int kRingRows = 8;

// One cycle as a sweep down the rows. Step t classifies row t, counts and
// smooths row t - 1 (pass 1, S into D), gives S the ring cells of D in row
// t - 2 (pass 1 has read that row for the last time, pass 3 reads it from
// now on), then runs pass 2 on row t - 2 (D into S), pass 3 on row t - 3 (S
// into D), pass 4 on row t - 4 (D into S) and copies S's row t - 6 into D. In
// this order every pass reads exactly what the passes of the Part would
// hold at that point: the sweep is the four passes, each followed by its
// copy, done row by row so that only a few rows are in use.
class Sweep {
public:
    Sweep(const Kernels& k, Matrix<float>& s, Matrix<float>& d, ClassSmoothScratch& scratch)
        : k(k), s(s), d(d), width(s.cols), height(s.rows), scratch(scratch) {}

    void run() {
        const bool classify = width > 4 && height > 4;
        for (int t = 0; t <= height + 5; ++t) {
            if (t < height) {
                int32_t* row = classes(t);
                if (classify && t >= 2 && t <= height - 3)
                    k.classRow(s[t], width, 2, width - 3, row);
                else
                    std::fill(row, row + width, 0);
            }
            if (interior(t - 1)) {
                k.countRow(classes(t - 2), classes(t - 1), classes(t), 1, width - 2, counts(t - 1));
                pass(s, t - 1, d);
            }
            if (t - 2 >= 0 && t - 2 < height) takeRing(t - 2);
            pass(d, t - 2, s);
            pass(s, t - 3, d);
            pass(d, t - 4, s);
            if (t - 6 >= 0 && t - 6 < height) std::copy(s[t - 6], s[t - 6] + width, d[t - 6]);
        }
    }

private:
    bool interior(int r) const { return r >= 1 && r <= height - 2; }
    int32_t* classes(int r) { return scratch.classes.data() + (r % kRingRows) * width; }
    float* counts(int r) { return scratch.counts.data() + (r % kRingRows) * width; }

    // Row r of `to` from rows r - 1 .. r + 1 of `from`, when r is inside.
    void pass(const Matrix<float>& from, int r, Matrix<float>& to) {
        if (!interior(r)) return;
        k.meanRow(from[r - 1], from[r], from[r + 1], classes(r - 1), classes(r), classes(r + 1),
                  counts(r), 1, width - 2, to[r]);
    }

    // S takes D's cells of row r that D's passes never write.
    void takeRing(int r) {
        if (r == 0 || r == height - 1) {
            std::copy(d[r], d[r] + width, s[r]);
            return;
        }
        s[r][0] = d[r][0];
        s[r][width - 1] = d[r][width - 1];
    }

    const Kernels& k;
    Matrix<float>& s;
    Matrix<float>& d;
    const int width, height;
    ClassSmoothScratch& scratch;
};

}  // namespace

void classSmooth(Matrix<float>& source, Matrix<float>& target) {
    ClassSmoothScratch scratch;
    classSmooth(source, target, scratch);
}

void classSmooth(Matrix<float>& source, Matrix<float>& target, ClassSmoothScratch& scratch) {
    const int width = source.cols, height = source.rows;
    if (width <= 2 || height <= 2) {
        // Nothing to smooth, whatever the classes: S takes D after each pass.
        source = target;
        return;
    }
    if (scratch.width != width) {
        // Classified rows write columns 2 .. width - 3; the rest stays 0.
        scratch.classes.assign(static_cast<std::size_t>(kRingRows) * width, 0);
        scratch.counts.assign(static_cast<std::size_t>(kRingRows) * width, 0.0f);
        scratch.width = width;
    }
    Sweep(kernels(), source, target, scratch).run();
}
