#pragma once

// The block kernels behind triple_terms.h, written once over a pack of double
// lanes and compiled per instruction set. Every lane performs the scalar
// operations of the term in the scalar order (no contraction, no
// reassociation), so all instruction sets give the same bits. This header is
// included by the per-instruction-set files only; it holds nothing they
// could share through the linker.

#include <cstddef>

namespace triple_terms {

constexpr int kBlock = 8;
constexpr double kTermCap = 0.02;

// Rows of a table: x, y, z of the three points, the image cosines, the
// image handedness (1 or 0).
enum Row { kPoint0 = 0, kCosA = 9, kCosB, kCosG, kHanded, kRows };

// A kernel writes the terms of entries first .. first + kBlock - 1 of the
// rows for the centre C[0..2] into out.
using Kernel = void(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                    double* out);

Kernel cappedTermsSse2, handedTermsSse2;
Kernel cappedTermsAvx2, handedTermsAvx2;
Kernel cappedTermsAvx512, handedTermsAvx512;

// A pack type V gives: kLanes, load, all (broadcast), store, + - * /, and the
// free functions sqrt, greater, greaterEqual, less (ordered: false on NaN),
// select(mask, ifSet, otherwise), differ(mask, mask) and
// throughSinglePrecision.
template <class V>
inline V dot(const V a[3], const V b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit vectors from C to the three points of the entries at `at` (zero for a
// point at C).
template <class V>
inline void raysFrom(const double* rows, std::size_t rowLength, std::size_t at, const V C[3],
                     V d[3][3]) {
    const V zero = V::all(0.0), one = V::all(1.0);
    for (int m = 0; m < 3; ++m) {
        V v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = V::load(rows + (kPoint0 + 3 * m + k) * rowLength + at) - C[k];
        const V len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const V s = one / len;
        const auto positive = greater(len, zero);
        for (int k = 0; k < 3; ++k) d[m][k] = select(positive, s * v[k], zero);
    }
}

// Cosines between the rays: c12 pairs rays 1 and 2, c02 rays 0 and 2, c01
// rays 0 and 1; and the squared differences from the image's, summed.
template <class V>
struct RayCosines {
    V c12, c02, c01, defect;
};

template <class V>
inline RayCosines<V> rayCosines(const V d[3][3], const double* rows, std::size_t rowLength,
                                std::size_t at) {
    RayCosines<V> r;
    r.c12 = dot(d[1], d[2]);
    r.c02 = dot(d[0], d[2]);
    r.c01 = dot(d[0], d[1]);
    const V eA = r.c12 - V::load(rows + kCosA * rowLength + at);
    const V eB = r.c02 - V::load(rows + kCosB * rowLength + at);
    const V eG = r.c01 - V::load(rows + kCosG * rowLength + at);
    r.defect = eA * eA + eB * eB + eG * eG;
    return r;
}

template <class V>
void cappedTerms(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                 double* out) {
    const V centre[3] = {V::all(C[0]), V::all(C[1]), V::all(C[2])};
    const V zero = V::all(0.0), cap = V::all(kTermCap);
    for (int l = 0; l < kBlock; l += V::kLanes) {
        V d[3][3];
        raysFrom(rows, rowLength, first + l, centre, d);
        V e = rayCosines(d, rows, rowLength, first + l).defect;
        e = select(greaterEqual(e, zero), e, zero);
        e = select(greater(e, cap), cap, e);
        e.store(out + l);
    }
}

template <class V>
void handedTerms(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                 double* out) {
    const V centre[3] = {V::all(C[0]), V::all(C[1]), V::all(C[2])};
    const V zero = V::all(0.0), one = V::all(1.0), two = V::all(2.0);
    for (int l = 0; l < kBlock; l += V::kLanes) {
        const std::size_t at = first + l;
        V d[3][3];
        raysFrom(rows, rowLength, at, centre, d);
        const RayCosines<V> r = rayCosines(d, rows, rowLength, at);
        V e = throughSinglePrecision(r.defect);
        e = select(less(e, zero), zero, e);
        const V normal[3] = {d[0][1] * d[1][2] - d[0][2] * d[1][1],
                             d[0][2] * d[1][0] - d[0][0] * d[1][2],
                             d[0][0] * d[1][1] - d[0][1] * d[1][0]};
        const auto raysHanded = greaterEqual(dot(d[2], normal), zero);
        const auto imageHanded = greater(V::load(rows + kHanded * rowLength + at), zero);
        const V c01 = r.c01, c12 = r.c12, c02 = r.c02;
        const V gram = one - c01 * c01 - c12 * c12 - c02 * c02 + two * c01 * c02 * c12;
        const V penalty = select(greater(gram, zero), gram, zero);
        e = select(differ(raysHanded, imageHanded), e + two * penalty, e);
        e.store(out + l);
    }
}

}  // namespace triple_terms
