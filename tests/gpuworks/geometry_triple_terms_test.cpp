// The block kernels of the centre search's terms, on every instruction set
// the CPU has, against the scalar terms they replace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "triple_terms.h"

namespace {

// Recomputes each term with plain scalar code and demands the same bits from every block kernel
// the CPU can run. entries() makes random triples around a centre and spoils some of them, a
// TripleTable receives the same values, and termBlock() evaluates it block by block. cappedTerm()
// and handedTerm() are the reference. Because the comparison is bitwise, the order of their
// floating point operations is part of the contract: a rearranged sum or a division in place of a
// reciprocal may round differently.
struct Entry {
    Point3d P[3];
    double cosA, cosB, cosG;
    bool handed;
};

double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Point3d cross(const Point3d& a, const Point3d& b) {
    return Point3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void raysFrom(const Point3d& C, const Entry& t, Point3d d[3]) {
    for (int m = 0; m < 3; ++m) {
        const Point3d v{t.P[m].x - C.x, t.P[m].y - C.y, t.P[m].z - C.z};
        const double len = std::sqrt(dot(v, v));
        const double s = 1 / len;
        // A point at the centre, or one whose distance is NaN, gets a zero ray. Coordinates near
        // 1e300 overflow to an infinite length, so s is 0 and finite parts vanish too.
        d[m] = len > 0 ? Point3d{s * v.x, s * v.y, s * v.z} : Point3d{};
    }
}

double defect(const Point3d d[3], const Entry& t) {
    // Each cosine belongs to the two rays its letter leaves out: A to rays 1 and 2, B to 0 and 2,
    // G to 0 and 1.
    const double eA = dot(d[1], d[2]) - t.cosA;
    const double eB = dot(d[0], d[2]) - t.cosB;
    const double eG = dot(d[0], d[1]) - t.cosG;
    return eA * eA + eB * eB + eG * eG;
}

double cappedTerm(const Point3d& C, const Entry& t) {
    Point3d d[3];
    raysFrom(C, t, d);
    double e = defect(d, t);
    // A sum of squares is never negative, so this catches NaN. It must be written negated, since
    // NaN fails every ordered comparison and would also slip past the cap.
    if (!(e >= 0)) e = 0;
    if (e > 0.02) e = 0.02;
    return e;
}

double handedTerm(const Point3d& C, const Entry& t) {
    Point3d d[3];
    raysFrom(C, t, d);
    // Rounded to float and widened again, so a kernel must round at the same point. Unlike the
    // capped term, NaN stays NaN here.
    double e = static_cast<float>(defect(d, t));
    if (e < 0) e = 0;
    // A triple product of 0, as with coplanar rays, counts as handed; NaN does not.
    const bool handed = dot(d[2], cross(d[0], d[1])) >= 0;
    if (handed != t.handed) {
        const double c01 = dot(d[0], d[1]), c12 = dot(d[1], d[2]), c02 = dot(d[0], d[2]);
        // The bracket is the squared triple product of the unit rays: three perpendicular rays
        // give 1 and add 2. With 0.0 as first argument std::max turns NaN into 0, which it would
        // not do the other way round.
        e += 2 * std::max(0.0, 1 - c01 * c01 - c12 * c12 - c02 * c02 + 2 * c01 * c02 * c12);
    }
    return e;
}

// Same bits, or both NaN.
bool sameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Bytes tell 0.0 from -0.0, which == would not.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random triples about a centre with the cosines seen from it, off by up to
// about 0.1 (most terms below the cap); some points at the centre, some
// coordinates and cosines non-finite, huge or tiny, the handedness either
// way.
std::vector<Entry> entries(std::mt19937& engine, const Point3d& C, int count) {
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> pick(0, 19);
    // The `% 7` below is the length of this list, so both change together.
    const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, 1e-300, 0.0, -0.0};
    std::vector<Entry> list(count);
    for (Entry& t : list) {
        for (Point3d& P : t.P)
            P = Point3d{C.x + 10 * unit(engine), C.y + 10 * unit(engine), C.z + 10 * unit(engine)};
        Point3d d[3];
        raysFrom(C, t, d);
        const double seen[3] = {dot(d[1], d[2]), dot(d[0], d[2]), dot(d[0], d[1])};
        double* cosines[3] = {&t.cosA, &t.cosB, &t.cosG};
        // One scale per triple, from 0.1 down to 1e-9. Three errors of 0.1 give 0.03, above the
        // cap of 0.02, so both sides of it are reached.
        const double off = std::pow(10.0, -1 - 8 * std::abs(unit(engine)));
        for (int k = 0; k < 3; ++k) {
            *cosines[k] = seen[k] + off * unit(engine);
            if (pick(engine) == 0) *cosines[k] = odd[engine() % 7];
        }
        // Taken before any point is spoiled, then flipped for about 3 triples in 20 so that the
        // penalty branch runs.
        t.handed = dot(d[2], cross(d[0], d[1])) >= 0;
        if (pick(engine) < 3) t.handed = !t.handed;
        for (Point3d& P : t.P) {
            const int spoil = pick(engine);
            if (spoil == 0) P = C;
            if (spoil == 1) P.y = odd[engine() % 7];
            if (spoil == 2) P = Point3d{C.x, C.y, C.z + 1e-300};
        }
    }
    return list;
}

TEST(TripleTerms, EveryKernelGivesTheScalarTerms) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    const std::vector<TermKernels> kernels = availableTermKernels();
    ASSERT_FALSE(kernels.empty());
    for (int round = 0; round < 200; ++round) {
        const Point3d C{100 * unit(engine), 100 * unit(engine), 100 * unit(engine)};
        // Lengths run from 1 to 37, so the last block of a table can be partly filled.
        const int count = 1 + round % 37;
        const std::vector<Entry> list = entries(engine, C, count);
        TripleTable table(count);
        for (int i = 0; i < count; ++i) {
            const Entry& t = list[i];
            table.set(i, t.P[0], t.P[1], t.P[2], t.cosA, t.cosB, t.cosG, t.handed);
        }
        for (size_t k = 0; k < kernels.size(); ++k) {
            SCOPED_TRACE(k);
            for (int first = 0; first < count; first += kTermBlock) {
                double capped[kTermBlock], handed[kTermBlock];
                termBlock(kernels[k].capped, table, C, first, capped);
                termBlock(kernels[k].handed, table, C, first, handed);
                // Stops at count, because slots past the last entry have no reference value.
                for (int i = first; i < std::min(count, first + kTermBlock); ++i) {
                    EXPECT_PRED2(sameValue, capped[i - first], cappedTerm(C, list[i])) << i;
                    EXPECT_PRED2(sameValue, handed[i - first], handedTerm(C, list[i])) << i;
                }
            }
        }
    }
}

}  // namespace
