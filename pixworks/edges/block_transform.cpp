#include "block_transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

void freeVector(std::vector<float>& v) { std::vector<float>().swap(v); }

// Where a quadrant's row starts in the merged bins: the first bin i0 =
// floor(t) for t >= -2 and the weights of the two bins each value is split
// between.
struct Shift {
    explicit Shift(float t)
        : first(static_cast<int>(static_cast<double>(t) + 2.0) - 2),
          f(t - static_cast<float>(first)),
          w(1.0f - f) {}
    int first;
    float f, w;
};

// The four quadrants' 2s direction rows of one pass, each row with s + 2
// zeros on both sides, in `cells` (zeroed here; the rows' middles are
// rewritten for every block, the zeros stay).
class QuadrantRows {
public:
    QuadrantRows(std::vector<float>& cells, int s) : s(s), stride(3 * s + 4), cells(cells) {
        cells.assign(sizeFor(s), 0.0f);
    }
    static std::size_t sizeFor(int s) {
        return 4 * static_cast<std::size_t>(2 * s) * static_cast<std::size_t>(3 * s + 4);
    }
    float* row(int q, int k) {
        return cells.data() + (static_cast<std::size_t>(q) * 2 * s + k) * stride + s + 2;
    }

private:
    const int s, stride;
    std::vector<float>& cells;
};

// The fractional shift of a quadrant's row v_0 .. v_(s-1) to t adds
// v_0 w to bin i0, (v_(j-1) f + p) + v_j w to bin i0 + j for j = 1 .. s - 1
// and v_(s-1) f to bin i0 + s. Here each bin of the merged row is formed on
// its own instead: p = 0, then for each quadrant in order p = (v_(j-1) f +
// p) + v_j w with j = bin - i0 and v zero outside 0 .. s - 1. That is the
// same sum: where a quadrant adds nothing to a bin the zeros leave p as it
// is (p is never -0, and f and w are never negative), and where it adds one
// term the zero beside it changes nothing either. So bins are independent
// and the rows vectorise; the bins -1 and 2s, dropped anyway, are not formed.
//
// One pass at side s (kSide when it is not 0, so that the small sides'
// loops are unrolled).
template <int kSide>
void mergeBlocks(Matrix<float>& image, int side, QuadrantRows& quadrants,
                 const std::vector<Shift>& shifts) {
    const int s = kSide != 0 ? kSide : side, merged = 2 * s;
    for (int y = 0; y < image.rows; y += merged) {
        for (int x = 0; x < image.cols; x += merged) {
            for (int q = 0; q < 4; ++q) {
                const int top = y + (q / 2) * s, left = x + (q % 2) * s;
                for (int r = 0; r < s; ++r) {
                    const float* from = image[top + r] + left;
                    float* to = quadrants.row(q, 2 * r);
                    for (int c = 0; c < s; ++c) to[c] = from[c];
                }
                for (int r = 0; r + 1 < s; ++r) {
                    const float* above = quadrants.row(q, 2 * r);
                    const float* below = quadrants.row(q, 2 * r + 2);
                    float* between = quadrants.row(q, 2 * r + 1);
                    for (int c = 0; c < s; ++c) between[c] = (above[c] + below[c]) * 0.5f;
                }
                // Direction theta + pi is theta with the bins reversed.
                const float* first = quadrants.row(q, 0);
                const float* last = quadrants.row(q, merged - 2);
                float* wrapped = quadrants.row(q, merged - 1);
                for (int c = 0; c < s; ++c) wrapped[c] = (first[s - 1 - c] + last[c]) * 0.5f;
            }
            for (int k = 0; k < merged; ++k) {
                const Shift* shift = &shifts[4 * k];
                const float* __restrict va = quadrants.row(0, k) - shift[0].first;
                const float* __restrict vb = quadrants.row(1, k) - shift[1].first;
                const float* __restrict vc = quadrants.row(2, k) - shift[2].first;
                const float* __restrict vd = quadrants.row(3, k) - shift[3].first;
                const float fa = shift[0].f, wa = shift[0].w, fb = shift[1].f, wb = shift[1].w;
                const float fc = shift[2].f, wc = shift[2].w, fd = shift[3].f, wd = shift[3].w;
                float* __restrict out = image[y + k] + x;
                for (int bin = 0; bin < merged; ++bin) {
                    float p = 0.0f;
                    p = (va[bin - 1] * fa + p) + va[bin] * wa;
                    p = (vb[bin - 1] * fb + p) + vb[bin] * wb;
                    p = (vc[bin - 1] * fc + p) + vc[bin] * wc;
                    p = (vd[bin - 1] * fd + p) + vd[bin] * wd;
                    out[bin] = p;
                }
            }
        }
    }
}

}  // namespace

void BlockTransform::setup(const Matrix<float>& source, int log2Side, bool doubling) {
    transformed.release();
    const int n = 1 << log2Side;
    for (std::vector<float>* table : {&topLeft, &topRight, &bottomLeft, &bottomRight})
        table->assign(2 * static_cast<std::size_t>(n), 0.0f);
    const int width = source.cols, height = source.rows;
    const int paddedWidth = n * ((width + n - 1) / n);
    const int paddedHeight = n * ((height + n - 1) / n);
    const int scale = doubling ? 2 : 1;
    if (!transformed.resize(scale * paddedHeight, scale * paddedWidth))
        throw "BlockTransform::setup: no memory for the transform image";
    for (int r = 0; r < height; ++r) {
        const float* in = source[r];
        if (!doubling) {
            std::copy(in, in + width, transformed[r]);
            continue;
        }
        float* top = transformed[2 * r];
        float* bottom = transformed[2 * r + 1];
        for (int c = 0; c < width; ++c)
            top[2 * c] = top[2 * c + 1] = bottom[2 * c] = bottom[2 * c + 1] = in[c];
    }
    blockSide = doubling ? 2 : 1;
    // The last pass merges blocks of side n / 2 (n with doubling).
    quadrantCells.reserve(QuadrantRows::sizeFor(doubling ? n : std::max(1, n / 2)));
}

void BlockTransform::computeOffsets(int s) {
    const double a = 0.35355338 * s, h = 0.5 * s, step = 1.0 / (2.0 * s);
    const float af = static_cast<float>(a), hf = static_cast<float>(h);
    for (int k = 0; k < 2 * s; ++k) {
        const float theta = static_cast<float>((k * kPi + 0.5) * step);
        const float sine = std::sin(theta), cosine = std::cos(theta);
        topLeft[k] = (sine * -af + hf) - cosine * -af;
        topRight[k] = (sine * -af + hf) - cosine * af;
        bottomLeft[k] = (sine * af + hf) - cosine * -af;
        bottomRight[k] = (sine * af + hf) - cosine * af;
    }
}

bool BlockTransform::apply() {
    const int s = blockSide;
    if (s < 1 || 2 * static_cast<std::size_t>(s) > topLeft.size())
        throw "BlockTransform::apply: more passes than the set-up allows";
    computeOffsets(s);
    const int merged = 2 * s;
    std::vector<Shift> shifts;  // direction k, quadrant q at 4k + q
    shifts.reserve(4 * static_cast<std::size_t>(merged));
    for (int k = 0; k < merged; ++k)
        for (const std::vector<float>* table : {&topLeft, &topRight, &bottomLeft, &bottomRight})
            shifts.emplace_back((*table)[k]);
    QuadrantRows quadrants(quadrantCells, s);
    switch (s) {
        case 1:
            mergeBlocks<1>(transformed, s, quadrants, shifts);
            break;
        case 2:
            mergeBlocks<2>(transformed, s, quadrants, shifts);
            break;
        case 4:
            mergeBlocks<4>(transformed, s, quadrants, shifts);
            break;
        default:
            mergeBlocks<0>(transformed, s, quadrants, shifts);
    }
    blockSide = merged;
    return transformed.cols != merged;
}

void BlockTransform::release() {
    for (std::vector<float>* v : {&topLeft, &topRight, &bottomLeft, &bottomRight, &quadrantCells})
        freeVector(*v);
    transformed.release();
    blockSide = 0;
}
