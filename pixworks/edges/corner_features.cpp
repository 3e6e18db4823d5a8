#include "corner_features.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "box_filters.h"
#include "err.h"
#include "fast9.h"
#include "filter_support.h"
#include "gradient_votes.h"
#include "patch_gradients.h"
#include "sobel.h"

namespace {

constexpr int kRadius = 5;
constexpr int kBorder = 5;
constexpr int kSmallest = 11;
constexpr int kScoreSmoothings = 5;
constexpr float kMinimumScore = 1.1f;  // a score of exactly 1.1 is no candidate
constexpr double kRefinement = 0.8;

struct Offset {
    int dc;
    int dr;
};

// The 81 offsets with dc^2 + dr^2 <= 25, row by row.
constexpr std::array<Offset, 81> makeDisc() {
    std::array<Offset, 81> disc{};
    int n = 0;
    for (int dr = -kRadius; dr <= kRadius; ++dr) {
        for (int dc = -kRadius; dc <= kRadius; ++dc) {
            if (dc * dc + dr * dr <= kRadius * kRadius) disc[n++] = Offset{dc, dr};
        }
    }
    return disc;
}
constexpr std::array<Offset, 81> kDisc = makeDisc();

template <class T>
void requireShape(const Matrix<T>& m, const char* name, int width, int height) {
    if (m.data == nullptr || m.cols != width || m.rows != height) {
        err("%s", (std::string("extractCornerFeatures: [") + name + "] is not " +
                   std::to_string(height) + " x " + std::to_string(width))
                      .c_str());
    }
}

// Which of the sixteen pixels from `at` pass the cheap tests of a
// candidate, one bit each, lowest column in bit 0: a score above the
// minimum and no direct neighbour with a larger score. The same float
// comparisons as the pixel-by-pixel tests, four lanes at once.
inline unsigned maximumLanes16(const float* at, int width) {
    unsigned bits = 0;
    for (int k = 0; k < 16; k += 4) {
        const __m128 s = _mm_loadu_ps(at + k);
        __m128 pass = _mm_cmpgt_ps(s, _mm_set1_ps(kMinimumScore));
        for (const int offset : {-1, 1, -width, width})
            pass = _mm_andnot_ps(_mm_cmpgt_ps(_mm_loadu_ps(at + k + offset), s), pass);
        bits |= static_cast<unsigned>(_mm_movemask_ps(pass)) << k;
    }
    return bits;
}

// maximumLanes16 in two AVX2 vectors: the same comparisons lane by lane.
[[gnu::target("avx2")]] inline unsigned maximumLanes16Avx2(const float* at, int width) {
    unsigned bits = 0;
    for (int k = 0; k < 16; k += 8) {
        const __m256 s = _mm256_loadu_ps(at + k);
        __m256 pass = _mm256_cmp_ps(s, _mm256_set1_ps(kMinimumScore), _CMP_GT_OS);
        for (const int offset : {-1, 1, -width, width})
            pass = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_loadu_ps(at + k + offset), s, _CMP_GT_OS),
                                    pass);
        bits |= static_cast<unsigned>(_mm256_movemask_ps(pass)) << k;
    }
    return bits;
}

// Whether the pixel dcx columns and dcy rows from the centre lies strictly
// inside the disc of radius R, in float as the candidate test forms it.
inline bool insideDisc(float dcx, float dcy, float R) { return dcx * dcx + dcy * dcy < R * R; }

// The largest k in 0 .. limit with insideDisc(k, dcy, R), or -1 when 0 is
// outside, walked to from `from` (-1 .. limit; the reach of the row before
// is close). Float rounding keeps the test's sum growing with |dcx|, so the
// pixels inside are the columns within that reach of the centre.
int discReach(float dcy, float R, int limit, int from) {
    int reach = from;
    while (reach >= 0 && !insideDisc(static_cast<float>(reach), dcy, R)) --reach;
    while (reach < limit && insideDisc(static_cast<float>(reach + 1), dcy, R)) ++reach;
    return reach;
}

bool ranksBefore(const FeatureCandidate& a, const FeatureCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.x != b.x) return a.x > b.x;
    return a.y > b.y;
}

// The gradient votes of a patch: rows -4 .. 4 four pixels
// at a time (columns -5 .. 6, the last unused; rows -4 and 4 columns
// -3 .. 4), rows -5 and 5 at the centre column only; row dr, column dc at
// [dr + 5][dc + 5]. lowBin and highBin are the vote's two histogram bins,
// b % 7 and (b + 1) % 7 of its bin b. The gradients come from dx and dy at
// the patch's centre, rows `stride` floats apart.
struct PatchVotes {
    static constexpr int kColumns = 12;
    static constexpr int kBins = CornerFeature::kOrientationBins;
    double lowWeight[2 * kRadius + 1][kColumns];
    float highWeight[2 * kRadius + 1][kColumns];
    int bin[2 * kRadius + 1][kColumns];
    int lowBin[2 * kRadius + 1][kColumns];
    int highBin[2 * kRadius + 1][kColumns];

    // The columns of row dr + kRadius's votes: first to end - 1.
    static constexpr int firstColumn(int dr) { return dr * dr == 16 ? 2 : 0; }
    static constexpr int endColumn(int dr) { return dr * dr == 16 ? 10 : kColumns; }

    // The votes of rows -4 .. 4, four at a time.
    void rowVotes(const float* dx, const float* dy, std::ptrdiff_t stride) {
        for (int dr = -kRadius + 1; dr < kRadius; ++dr) {
            const int row = dr + kRadius;
            const std::ptrdiff_t at = dr * stride - kRadius;
            for (int k = firstColumn(dr); k < endColumn(dr); k += 4)
                gradientVotes4(dx + at + k, dy + at + k, &lowWeight[row][k],
                               &highWeight[row][k], &bin[row][k]);
        }
    }

    // The same eight at a time where eight columns remain.
    [[gnu::target("avx2")]] void rowVotesAvx2(const float* dx, const float* dy,
                                              std::ptrdiff_t stride) {
        for (int dr = -kRadius + 1; dr < kRadius; ++dr) {
            const int row = dr + kRadius;
            const std::ptrdiff_t at = dr * stride - kRadius;
            int k = firstColumn(dr);
            for (; k + 8 <= endColumn(dr); k += 8)
                gradientVotes8(dx + at + k, dy + at + k, &lowWeight[row][k], &highWeight[row][k],
                               &bin[row][k]);
            for (; k < endColumn(dr); k += 4)
                gradientVotes4(dx + at + k, dy + at + k, &lowWeight[row][k], &highWeight[row][k],
                               &bin[row][k]);
        }
    }

    void fill(const float* dx, const float* dy, std::ptrdiff_t stride, bool avx2) {
        if (avx2)
            rowVotesAvx2(dx, dy, stride);
        else
            rowVotes(dx, dy, stride);
        // Bins 0 .. 13 (every bin of a finite gradient) are reduced in
        // vectors; any other sends the patch to the plain remainders.
        __m128i outside = _mm_setzero_si128();
        for (int dr = -kRadius + 1; dr < kRadius; ++dr) {
            const int row = dr + kRadius;
            for (int k = firstColumn(dr); k < endColumn(dr); k += 4) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&bin[row][k]));
                outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmplt_epi32(b, _mm_setzero_si128()),
                                                             _mm_cmpgt_epi32(b, _mm_set1_epi32(13))));
                const __m128i low =
                    _mm_sub_epi32(b, _mm_and_si128(_mm_cmpgt_epi32(b, _mm_set1_epi32(kBins - 1)),
                                                   _mm_set1_epi32(kBins)));
                const __m128i next = _mm_add_epi32(low, _mm_set1_epi32(1));
                const __m128i high = _mm_andnot_si128(
                    _mm_cmpeq_epi32(next, _mm_set1_epi32(kBins)), next);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&lowBin[row][k]), low);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&highBin[row][k]), high);
            }
        }
        for (const int dr : {-kRadius, kRadius}) {
            const std::ptrdiff_t at = dr * stride;
            const GradientVote v = gradientVote(dx[at], dy[at]);
            const int row = dr + kRadius;
            lowWeight[row][kRadius] = v.lowWeight;
            highWeight[row][kRadius] = v.highWeight;
            bin[row][kRadius] = v.bin;
            lowBin[row][kRadius] = v.bin % kBins;
            highBin[row][kRadius] = (v.bin + 1) % kBins;
        }
        if (_mm_movemask_epi8(outside) != 0) {
            for (const Offset& o : kDisc) {
                const int b = bin[o.dr + kRadius][o.dc + kRadius];
                lowBin[o.dr + kRadius][o.dc + kRadius] = b % kBins;
                highBin[o.dr + kRadius][o.dc + kRadius] = (b + 1) % kBins;
            }
        }
    }
};

// Values up to this in magnitude make every float sum of the patch exact:
// 81 squares of them stay below 2^24.
constexpr int32_t kExactValue = 455;
static_assert(81 * kExactValue * kExactValue < (1 << 24), "patch sums exact in float");

// Rows -4 .. 4 of a patch, columns -5 .. 6 (the last never in the disc):
// all bits set in the columns of the disc, else 0.
constexpr int kMaskedColumns = 12;
using RowMasks = std::array<std::array<int32_t, kMaskedColumns>, 2 * kRadius - 1>;
constexpr RowMasks makeRowMasks() {
    RowMasks masks{};
    for (int dr = -kRadius + 1; dr < kRadius; ++dr)
        for (int k = 0; k < kMaskedColumns; ++k) {
            const int dc = k - kRadius;
            masks[dr + kRadius - 1][k] = dc * dc + dr * dr <= kRadius * kRadius ? -1 : 0;
        }
    return masks;
}
constexpr RowMasks kRowMasks = makeRowMasks();

// Patch row dr, columns -5 + 4 v .. -2 + 4 v, truncated to integers, 0
// outside the disc.
inline __m128i maskedRow(const float* centre, int width, int dr, int v) {
    const __m128i mask = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(kRowMasks[dr + kRadius - 1].data() + 4 * v));
    return _mm_and_si128(_mm_cvttps_epi32(_mm_loadu_ps(centre + dr * width - kRadius + 4 * v)),
                         mask);
}

// Whether a value of the 81-pixel disc around `centre` is larger than s:
// rows -4 .. 4 as the masked columns -5 .. 6, centre row first, then the
// centre column of rows -5 and 5. The answer does not depend on the order;
// a pixel that is no maximum mostly has a larger neighbour close by.
bool largerInDisc(const float* centre, int width, float s) {
    const __m128 value = _mm_set1_ps(s);
    for (const int dr : {0, -1, 1, -2, 2, -3, 3, -4, 4}) {
        const float* row = centre + dr * width - kRadius;
        const int32_t* mask = kRowMasks[dr + kRadius - 1].data();
        __m128 larger = _mm_setzero_ps();
        for (int v = 0; v < 3; ++v)
            larger =
                _mm_or_ps(larger, _mm_and_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + 4 * v), value),
                                             _mm_castsi128_ps(_mm_loadu_si128(
                                                 reinterpret_cast<const __m128i*>(mask + 4 * v)))));
        if (_mm_movemask_ps(larger) != 0) return true;
    }
    return centre[-kRadius * width] > s || centre[kRadius * width] > s;
}

inline int32_t laneSum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// The float sums, in disc order, of the patch values truncated to integers
// and of their squares. When every value lies within kExactValue those
// sums are exact, so they are formed as integer sums: rows -4 .. 4 twelve
// columns at a time (cvttps2dq truncates as the conversion to int32 does
// on this processor, NaN and out-of-range values included), columns
// outside the disc masked to 0, rows -5 and 5 at the centre column. The
// squares are formed in the same pass from the low 16 bits of each value
// (its square when the value is within kExactValue; otherwise the plain
// sums are taken).
void patchSums(const FeatureImage& fi, int c, int r, float& sum, float& sumSq) {
    const float* centre = fi.image.data + r * fi.width + c;
    const int32_t top = static_cast<int32_t>(centre[-kRadius * fi.width]);
    const int32_t bottom = static_cast<int32_t>(centre[kRadius * fi.width]);
    const __m128i above = _mm_set1_epi32(kExactValue), below = _mm_set1_epi32(-kExactValue);
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    __m128i outside = _mm_setzero_si128(), total = outside, squares = outside;
    for (int dr = -kRadius + 1; dr < kRadius; ++dr)
        for (int v = 0; v < 3; ++v) {
            const __m128i value = maskedRow(centre, fi.width, dr, v);
            outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(value, above),
                                                         _mm_cmplt_epi32(value, below)));
            total = _mm_add_epi32(total, value);
            const __m128i low = _mm_and_si128(value, lowHalf);
            squares = _mm_add_epi32(squares, _mm_madd_epi16(low, low));
        }
    const auto exact = [](int32_t v) { return v >= -kExactValue && v <= kExactValue; };
    if (_mm_movemask_epi8(outside) == 0 && exact(top) && exact(bottom)) {
        sum = static_cast<float>(laneSum32(total) + top + bottom);
        sumSq = static_cast<float>(laneSum32(squares) + top * top + bottom * bottom);
        return;
    }
    sum = 0.0f;
    sumSq = 0.0f;
    for (const Offset& o : kDisc) {
        const int32_t v = static_cast<int32_t>(fi.image.data[(r + o.dr) * fi.width + c + o.dc]);
        sum += static_cast<float>(v);
        sumSq += static_cast<float>(v * v);
    }
}

// The orientation histograms of N patches, each bin summed in disc order.
// The patches run side by side: each bin's sum is one chain of dependent
// additions, and N of them overlap.
template <int N>
void orientationHistograms(const PatchVotes (&votes)[N],
                           float (&hist)[N][CornerFeature::kOrientationBins]) {
    for (int k = 0; k < N; ++k)
        for (float& h : hist[k]) h = 0.0f;
    for (const Offset& o : kDisc) {
        const int row = o.dr + kRadius, column = o.dc + kRadius;
        for (int k = 0; k < N; ++k) {
            const PatchVotes& v = votes[k];
            float& low = hist[k][v.lowBin[row][column]];
            low = static_cast<float>(low + v.lowWeight[row][column]);
            hist[k][v.highBin[row][column]] += v.highWeight[row][column];
        }
    }
}

// The feature at (c, r) from its patch's sums and orientation histogram.
CornerFeature featureOf(int c, int r, float sum, float sumSq,
                        const float (&hist)[CornerFeature::kOrientationBins]) {
    const float n = static_cast<float>(kDisc.size());
    const float mean = sum / n;
    // Rounding can leave a flat patch's variance just below zero.
    const float variance = std::max(sumSq / n - mean * mean, 0.0f);
    const float total = hist[1] + hist[0] + hist[2] + hist[3] + hist[4] + hist[5] + hist[6];
    const float norm = total > 0.0f ? 0.5f / total : 0.0f;

    CornerFeature feature;
    feature.x = static_cast<float>(c);
    feature.y = static_cast<float>(r);
    feature.descriptor[CornerFeature::kMean] =
        static_cast<float>((mean * 0.00390625f) * kRefinement);
    feature.descriptor[CornerFeature::kDeviation] = std::sqrt(std::sqrt(variance) * 0.00390625f);
    for (int i = 0; i < CornerFeature::kOrientationBins; ++i) {
        feature.descriptor[CornerFeature::kOrientation + i] = hist[i] * norm;
    }
    return feature;
}

// Marked pixels are described this many at a time: the additions into
// their histograms' bins, each bin one chain, overlap.
constexpr int kDescribedTogether = 8;

struct Pixel {
    int c;
    int r;
};

// Mean, deviation and orientation histogram of the patches around N
// pixels, appended in their order.
template <int N, PatchGradientSource Source>
void describe(const FeatureImage& fi, const Pixel* at, std::vector<CornerFeature>& features) {
    float sum[N], sumSq[N];
    for (int k = 0; k < N; ++k) patchSums(fi, at[k].c, at[k].r, sum[k], sumSq[k]);
    PatchVotes votes[N];
    const bool avx2 = cpu_has_avx2();
    for (int k = 0; k < N; ++k) {
        if constexpr (Source == PatchGradientSource::StoredMaps) {
            const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(at[k].r) * fi.width + at[k].c;
            votes[k].fill(fi.dx.data + centre, fi.dy.data + centre, fi.width, avx2);
        } else {
            PatchGradients g;
            g.compute(fi.image, at[k].c, at[k].r);
            votes[k].fill(&g.dx[kRadius][kRadius], &g.dy[kRadius][kRadius],
                          PatchGradients::kColumns, avx2);
        }
    }
    float hist[N][CornerFeature::kOrientationBins];
    orientationHistograms<N>(votes, hist);
    for (int k = 0; k < N; ++k)
        features.push_back(featureOf(at[k].c, at[k].r, sum[k], sumSq[k], hist[k]));
}

}  // namespace

void sizeFeatureImage(FeatureImage& fi, int width, int height) {
    fi.width = width;
    fi.height = height;
    fi.image.resize(height, width);
    fi.dx.resize(height, width);
    fi.dy.resize(height, width);
    fi.score.resize(height, width);
    fi.marks.resize(height, width);
}

namespace {

// selectFeatureCandidates, built once for the baseline and once for AVX2
// (the first test of eight pixels in one vector there).
template <bool Avx2>
[[gnu::always_inline]] inline std::vector<FeatureCandidate> select_candidates(
    const Matrix<float>& score, int width, int height) {
    std::vector<FeatureCandidate> candidates;
    if (height < kSmallest || width < kSmallest) return candidates;
    const int cx = width / 2;
    const int cy = height / 2;
    const float R = static_cast<float>(std::max(cx - 2, cy - 2));
    const int last = width - 1 - kBorder;
    // The disc offsets as element offsets in this map.
    int disc[kDisc.size()];
    for (size_t k = 0; k < kDisc.size(); ++k) disc[k] = kDisc[k].dr * width + kDisc[k].dc;
    const int reachLimit = std::max(cx - kBorder, last - cx);
    int reach = -1;
    for (int r = kBorder; r <= height - 1 - kBorder; ++r) {
        const float dcy = static_cast<float>(r - cy);
        const float* row = score.data + r * width;
        // The row's pixels in the disc, then sixteen at a time the tests
        // the pixel must pass first: above the minimum, and no direct
        // neighbour larger. (The vectors past the last column still read
        // inside the map: the rows below hold them.)
        reach = discReach(dcy, R, reachLimit, reach);
        if (reach < 0) continue;
        const int first = std::max(kBorder, cx - reach), end = std::min(last, cx + reach);
        for (int from = first; from <= end; from += 16) {
            unsigned passing;
            if constexpr (Avx2)
                passing = maximumLanes16Avx2(row + from, width);
            else
                passing = maximumLanes16(row + from, width);
            if (passing == 0) continue;
            if (end - from < 15) passing &= (1u << (end - from + 1)) - 1u;
            for (; passing != 0; passing &= passing - 1) {
                const int c = from + __builtin_ctz(passing);
                const float* centre = row + c;
                const float s = *centre;
                if (largerInDisc(centre, width, s)) continue;
                float S = 0.0f, Sc = 0.0f, Sr = 0.0f;
                for (size_t k = 0; k < kDisc.size(); ++k) {
                    const float v = centre[disc[k]];
                    S += v;
                    Sc += static_cast<float>(kDisc[k].dc) * v;
                    Sr += static_cast<float>(kDisc[k].dr) * v;
                }
                const float x = static_cast<float>(c + kRefinement * static_cast<double>(Sc / S));
                const float y = static_cast<float>(r + kRefinement * static_cast<double>(Sr / S));
                candidates.push_back(FeatureCandidate{s, x, y});
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(), ranksBefore);
    return candidates;
}

[[gnu::target("avx2")]] std::vector<FeatureCandidate> selectCandidatesAvx2(
    const Matrix<float>& score, int width, int height) {
    return select_candidates<true>(score, width, height);
}

}  // namespace

std::vector<FeatureCandidate> selectFeatureCandidates(const Matrix<float>& score, int width,
                                                      int height) {
    return cpu_has_avx2() ? selectCandidatesAvx2(score, width, height)
                          : select_candidates<false>(score, width, height);
}

void markCandidates(Matrix<short>& marks, const std::vector<FeatureCandidate>& candidates,
                    int width, int height) {
    marks = static_cast<short>(0);
    for (const FeatureCandidate& k : candidates) {
        const int pc = static_cast<int>(static_cast<double>(k.x) + 0.5);
        const int pr = static_cast<int>(static_cast<double>(k.y) + 0.5);
        if (!(pr > 4 && pr < height - 5 && pc > 4 && pc < width - 5)) continue;
        short& mark = marks.data[pr * width + pc];
        if (mark == 0) mark = static_cast<short>(static_cast<int32_t>(k.score));
    }
}

namespace {

template <PatchGradientSource Source>
void describe_marked_corners(FeatureImage& fi) {
    const int last = fi.width - 1 - kBorder;
    Pixel pending[kDescribedTogether];
    int held = 0;
    for (int r = kBorder; r <= fi.height - 1 - kBorder; ++r) {
        const short* row = fi.marks.data + r * fi.width;
        // The rows the next row's patches add, fetched ahead: the patches
        // reach them only at scattered columns.
        if (r + kRadius + 1 < fi.height) {
            const size_t next = static_cast<size_t>(r + kRadius + 1) * fi.width;
            for (int c = 0; c < fi.width; c += 16) {
                _mm_prefetch(reinterpret_cast<const char*>(fi.image.data + next + c), _MM_HINT_T0);
                if constexpr (Source == PatchGradientSource::StoredMaps) {
                    _mm_prefetch(reinterpret_cast<const char*>(fi.dx.data + next + c), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(fi.dy.data + next + c), _MM_HINT_T0);
                }
            }
        }
        // Sixteen pixels at a time: the marked ones taken from a bit mask
        // (two bits a pixel), lowest column first.
        int c = kBorder;
        for (; c <= last; c += 16) {
            unsigned marked;
            if (c + 15 <= last) {
                const __m128i zero = _mm_setzero_si128();
                const __m128i a = _mm_cmpeq_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)), zero);
                const __m128i b = _mm_cmpeq_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c + 8)), zero);
                marked = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) & 0xFFFFu;
            } else {
                marked = 0;
                for (int k = 0; c + k <= last; ++k) marked |= (row[c + k] != 0 ? 1u : 0u) << k;
            }
            for (; marked != 0; marked &= marked - 1) {
                pending[held++] = Pixel{c + __builtin_ctz(marked), r};
                if (held == kDescribedTogether) {
                    describe<kDescribedTogether, Source>(fi, pending, fi.features);
                    held = 0;
                }
            }
        }
    }
    for (int k = 0; k < held; ++k) describe<1, Source>(fi, pending + k, fi.features);
}

}  // namespace

void describeMarkedCorners(FeatureImage& fi, PatchGradientSource source) {
    if (source == PatchGradientSource::StoredMaps)
        describe_marked_corners<PatchGradientSource::StoredMaps>(fi);
    else
        describe_marked_corners<PatchGradientSource::FromImage>(fi);
}

void extractCornerFeatures(FeatureImage& fi, const Matrix<float>& src, int threshold,
                           int perColumn, PatchGradientSource gradients) {
    const int w = fi.width;
    const int h = fi.height;
    fi.features.clear();
    // A separate src of the right shape is smoothed straight into image;
    // otherwise image is (a copy of) src, smoothed in place.
    const bool smoothInto = src.data != nullptr && &src != &fi.image && src.rows == h &&
                            src.cols == w && fi.image.data != nullptr && fi.image.rows == h &&
                            fi.image.cols == w;
    if (!smoothInto && src.data != nullptr && &src != &fi.image) fi.image = src;
    requireShape(fi.image, "image", w, h);
    requireShape(fi.dx, "dx", w, h);
    requireShape(fi.dy, "dy", w, h);
    requireShape(fi.score, "score", w, h);
    requireShape(fi.marks, "marks", w, h);

    if (smoothInto)
        lowPass3Into(src, fi.image);
    else
        lowPass(fi.image, 3);
    if (gradients == PatchGradientSource::StoredMaps) {
        Sobel(fi.image, fi.dx, 1, 0, 3);
        Sobel(fi.image, fi.dy, 0, 1, 3);
    }
    // The corner test's input just before the scan that reads it, still in
    // cache; the score map is cleared row by row as the scan reaches it.
    const int count = w * h;
    for (int i = 0; i < count; ++i)
        fi.marks.data[i] = static_cast<short>(static_cast<int32_t>(fi.image.data[i]));
    fastScoreMapCleared(fi.marks.data, fi.score.data, w, h, w, threshold);
    for (int i = 0; i < kScoreSmoothings; ++i) lowPass(fi.score, 3);

    std::vector<FeatureCandidate> candidates = selectFeatureCandidates(fi.score, w, h);
    const int64_t cap = static_cast<int64_t>(w) * perColumn;
    if (static_cast<int64_t>(candidates.size()) > cap)
        candidates.resize(static_cast<size_t>(std::max<int64_t>(cap, 0)));
    markCandidates(fi.marks, candidates, w, h);
    describeMarkedCorners(fi, gradients);
}
