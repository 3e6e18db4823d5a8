#include "camera_center_search.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "center_candidates.h"
#include "check_argument.h"
#include "p3p.h"
#include "point_algebra.h"
#include "triple_terms.h"

using namespace point_algebra;

namespace {

constexpr double kNoScore = 1e16;
constexpr double kAdmissionBound = 1e15;

// Cosines and handedness of the three bearings of every triple, as measured
// in the image.
struct TripleAngles {
    std::vector<double> cosA, cosB, cosG;
    std::vector<char> handed;
};

// Offsets in single precision, the normalisation in double.
Point3d mixedBearing(const Point2f& o, Point2f scale, Point2f centre) {
    const float u = (o.x - centre.x) * scale.x;
    const float v = (o.y - centre.y) * scale.y;
    const double n = std::sqrt(static_cast<double>(u) * u + static_cast<double>(v) * v + 1.0);
    return Point3d{u / n, v / n, -1.0 / n};
}

Point3d singleBearing(const Point2f& o, Point2f scale, Point2f centre) {
    const float u = (o.x - centre.x) * scale.x;
    const float v = (o.y - centre.y) * scale.y;
    const float n = std::sqrt(u * u + v * v + 1.0f);
    return Point3d{u / n, v / n, -1.0f / n};
}

using BearingFunction = Point3d (*)(const Point2f&, Point2f, Point2f);

TripleAngles measureTripleAngles(const std::vector<Point2f>& imagePoints, int triples,
                                 Point2f scale, Point2f centre, BearingFunction bearing) {
    TripleAngles t;
    t.cosA.resize(triples);
    t.cosB.resize(triples);
    t.cosG.resize(triples);
    t.handed.resize(triples);
    for (int i = 0; i < triples; ++i) {
        const Point3d b0 = bearing(imagePoints[3 * i], scale, centre);
        const Point3d b1 = bearing(imagePoints[3 * i + 1], scale, centre);
        const Point3d b2 = bearing(imagePoints[3 * i + 2], scale, centre);
        t.cosA[i] = dot(b1, b2);
        t.cosB[i] = dot(b0, b2);
        t.cosG[i] = dot(b0, b1);
        t.handed[i] = dot(b2, cross(b0, b1)) >= 0;
    }
    return t;
}

// The triples 0, stride, 2 stride, ... as a table.
TripleTable tableOf(const std::vector<Point3d>& points, const TripleAngles& t, int triples,
                    int stride) {
    TripleTable table((triples + stride - 1) / stride);
    for (int e = 0, j = 0; j < triples; ++e, j += stride)
        table.set(e, points[3 * j], points[3 * j + 1], points[3 * j + 2], t.cosA[j], t.cosB[j],
                  t.cosG[j], t.handed[j]);
    return table;
}

// What distinguishes the three searches up to the candidate list.
struct SearchRules {
    int triples;
    int strideDivisor;
    BearingFunction bearing;
    TermBlock term;
    bool zeroScoreWins;
};

// Adds terms[0 .. count) to score in order, stopping once it is above
// `bound`.
inline double addTerms(double score, const double* terms, int count, double bound) {
    for (int l = 0; l < count && !(score > bound); ++l) score += terms[l];
    return score;
}

// Adds the terms of the table's entries from `first` (a multiple of the
// block) to score, stopping once it is above `bound`. Terms are >= 0 (or
// NaN), so a stopped score is above bound whatever the rest would add.
double continueScore(double score, const Point3d& C, const TripleTable& table, TermBlock term,
                     int first, double bound) {
    double terms[kTermBlock];
    for (int at = first; at < table.count() && !(score > bound); at += kTermBlock) {
        termBlock(term, table, C, at, terms);
        score = addTerms(score, terms, std::min(kTermBlock, table.count() - at), bound);
    }
    return score;
}

// Full score on every entry; stops once above `bound`.
double fullScore(const Point3d& C, const TripleTable& table, TermBlock term, double bound) {
    return continueScore(0.0, C, table, term, 0, bound);
}

bool isScorable(const Point3d& C) {
    return std::isnormal(C.x) && std::isnormal(C.y) && std::isfinite(C.z);
}

// The shared first stage: the per-triple winners with a score below the
// admission bound, in triple order, and the single best of them.
struct CandidateStage {
    TripleAngles angles;
    std::vector<CenterCandidate> list;
    Point3d best;
    double bestScore = kNoScore;
};

// The best of one triple's centres, scored on the sample table: the lowest
// score (positive unless zero may win), the earliest centre on ties; -1 when
// none qualifies. Each score starts with the term of the first entry;
// scoring the centres in the order of their first terms finds the same
// winner with fewer terms, since the others then stop early. Centres that
// are not finite are reported and skipped.
int tripleWinner(const Point3d* centres, int found, const TripleTable& sample, TermBlock term,
                 bool zeroScoreWins, double& winnerScore) {
    double firstBlock[4][kTermBlock];
    int order[4], scorable = 0;
    for (int k = 0; k < found; ++k) {
        if (!isScorable(centres[k])) {
            ConsoleLine() << std::setw(15) << "NAN!!!"
                          << " \"NAN!!!\"\n";
            continue;
        }
        termBlock(term, sample, centres[k], 0, firstBlock[k]);
        const double firstTerm = firstBlock[k][0];
        int at = scorable++;
        for (; at > 0 && firstBlock[order[at - 1]][0] > firstTerm; --at) order[at] = order[at - 1];
        order[at] = k;
    }
    winnerScore = kNoScore;
    int winner = -1;
    const int inFirstBlock = std::min(kTermBlock, sample.count());
    for (int n = 0; n < scorable; ++n) {
        const int k = order[n];
        double score = addTerms(firstBlock[k][0], firstBlock[k] + 1, inFirstBlock - 1, winnerScore);
        score = continueScore(score, centres[k], sample, term, kTermBlock, winnerScore);
        const bool better = score < winnerScore || (score == winnerScore && k < winner);
        if (better && (zeroScoreWins || score > 0)) {
            winnerScore = score;
            winner = k;
        }
    }
    return winner;
}

// The candidates of every triple; fewer than 3 image points a triple are
// refused with tooFewPoints.
CandidateStage collectCandidates(const std::vector<Point3d>& points,
                                 const std::vector<Point2f>& imagePoints, Point2f scale,
                                 Point2f centre, const SearchRules& rules,
                                 const char* tooFewPoints) {
    const int T = rules.triples;
    checkArgument(imagePoints.size() >= 3 * static_cast<size_t>(T), tooFewPoints);
    CandidateStage stage;
    stage.angles = measureTripleAngles(imagePoints, T, scale, centre, rules.bearing);
    const TripleAngles& t = stage.angles;
    const TripleTable sample = tableOf(points, t, T, T / rules.strideDivisor + 1);
    Point3d centres[4];
    for (int i = 0; i < T; ++i) {
        const int found = solveP3P(centres, points[3 * i], points[3 * i + 1], points[3 * i + 2],
                                   t.cosA[i], t.cosB[i], t.cosG[i], t.handed[i]);
        double tripleBest;
        const int winner =
            tripleWinner(centres, found, sample, rules.term, rules.zeroScoreWins, tripleBest);
        const Point3d tripleCentre = winner >= 0 ? centres[winner] : Point3d{};
        if (tripleBest < stage.bestScore) {
            stage.best = tripleCentre;
            stage.bestScore = tripleBest;
        }
        if (tripleBest < kAdmissionBound)
            stage.list.push_back({tripleBest, tripleCentre.x, tripleCentre.y, tripleCentre.z});
    }
    return stage;
}

int tripleCountOf(size_t n) { return n >= 2 ? static_cast<int>((n - 2) / 3) : 0; }

// The rules of the plain and the weighted search: mixed bearings, capped terms.
SearchRules cappedRules(size_t pointCount) {
    return {tripleCountOf(pointCount), 64, mixedBearing, termKernels().capped, false};
}

// Sorts the candidates for rescoring; with fewer than 3 writes the line that
// says so instead and returns false.
bool sortForRescoring(CandidateStage& stage) {
    if (stage.list.size() < 3) {
        ConsoleLine() << std::setw(15) << "X"
                      << " \"X\"\n";
        return false;
    }
    sortCandidates(stage.list);
    return true;
}

}  // namespace

Point3d robustCameraCenterP3P(const std::vector<Point3d>& points,
                              const std::vector<Point2f>& imagePoints, Point2f scale,
                              Point2f centre, double* bestScore) {
    const SearchRules rules = cappedRules(points.size());
    CandidateStage stage =
        collectCandidates(points, imagePoints, scale, centre, rules,
                          "robustCameraCenterP3P: fewer than 3 image points per triple");
    Point3d result = stage.best;
    if (stage.list.size() >= 4) result = averageBestCandidates(stage.list);
    *bestScore = stage.bestScore;
    return result;
}

Point3d robustCameraCenterBestP3P(const std::vector<Point3d>& points,
                                  const std::vector<Point2f>& imagePoints, Point2f scale,
                                  Point2f centre, double* bestScore) {
    const int triples = std::max(0, static_cast<int>(points.size() / 3) - 1);
    const SearchRules rules{triples, 16, singleBearing, termKernels().handed, true};
    CandidateStage stage =
        collectCandidates(points, imagePoints, scale, centre, rules,
                          "robustCameraCenterBestP3P: fewer than 3 image points per triple");
    *bestScore = stage.bestScore;
    if (!sortForRescoring(stage)) return stage.best;
    const size_t count = stage.list.size();
    const size_t M = count <= 48 ? count / 3 + 2 : 48;
    Point3d result = stage.best;
    double lowest = kNoScore;
    const TripleTable all = tableOf(points, stage.angles, triples, 1);
    for (size_t r = 0; r < M; ++r) {
        const CenterCandidate& c = stage.list[r];
        const double s = fullScore(Point3d{c.x, c.y, c.z}, all, rules.term, lowest);
        if (s < lowest) {
            lowest = s;
            result = Point3d{c.x, c.y, c.z};
        }
    }
    *bestScore = lowest;
    return result;
}

Point3d robustCameraCenterWeightedP3P(const std::vector<Point3d>& points,
                                      const std::vector<Point2f>& imagePoints, Point2f scale,
                                      Point2f centre, double* bestScore) {
    const SearchRules rules = cappedRules(points.size());
    CandidateStage stage =
        collectCandidates(points, imagePoints, scale, centre, rules,
                          "robustCameraCenterWeightedP3P: fewer than 3 image points per triple");
    *bestScore = stage.bestScore;
    if (!sortForRescoring(stage)) return stage.best;
    const size_t count = stage.list.size();
    const size_t M = count <= 128 ? std::max<size_t>(3, count / 3) : 128;
    Point3d provisional = stage.best;
    double lowest = kNoScore;
    std::vector<CenterCandidate> scored;
    const TripleTable all = tableOf(points, stage.angles, rules.triples, 1);
    for (size_t r = 0; r < M; ++r) {
        const CenterCandidate& c = stage.list[r];
        const Point3d C{c.x, c.y, c.z};
        const double s = fullScore(C, all, rules.term, HUGE_VAL);
        if (std::isnormal(s) && s > 0) scored.push_back({s, c.x, c.y, c.z});
        if (s < lowest) {
            lowest = s;
            provisional = C;
        }
    }
    *bestScore = lowest;
    return weightedCandidateMean(scored, provisional);
}
