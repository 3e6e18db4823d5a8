// The pieces of ccanny5old's frame record and comparison: the histogram
// shift and its FFT, orientation bins, corner points, the translation vote
// and the trimmed affine fit, the glyph table writer.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Canny5EdgeRecord.h"
#include "canny5_points.h"
#include "circular_shift.h"
#include "font_table.h"
#include "orientation_histogram.h"
#include "pixworks/steps/ccanny5old.h"
#include "translation_vote.h"

namespace {

// Feeds the stages of the comparison small made-up inputs whose answers follow from how they were
// built: a histogram moved by known bins, gradients of known angle, dots of known brightness and
// point sets moved by known amounts. Orientation histograms are compared by circular shift, which
// is then folded to a signed value; points carry a strength and a descriptor, vote for a
// translation and feed an affine fit. The tests share helpers but no data, and each sets just the
// level fields it needs.
constexpr double kPi = 3.141592653589793;

// The cosine and sine give broad bumps, and the last term adds uneven steps between 0 and 0.5. The
// curve therefore does not repeat within n bins and matches itself at a single shift.
std::vector<float> bumpyHistogram(int n) {
    std::vector<float> h(n);
    for (int i = 0; i < n; ++i)
        h[i] = static_cast<float>(1.0 + std::cos(2 * kPi * i / n) + 0.5 * std::sin(6 * kPi * i / n) +
                                  ((i * 37) % 11) * 0.05);
    return h;
}

std::vector<float> movedBy(const std::vector<float>& b, int d) {
    const int n = static_cast<int>(b.size());
    std::vector<float> a(n);
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. For d = 5, i = 0 and n = 128 that gives -5, then 123: a positive d moves the contents
    // to higher bins.
    for (int i = 0; i < n; ++i) a[i] = b[((i - d) % n + n) % n];
    return a;
}

}  // namespace

TEST(BestCircularShift, FindsTheShiftOfAMovedHistogram) {
    const std::vector<float> b = bumpyHistogram(128);
    struct Case {
        int moved;
        int expected;
    } cases[] = {{0, 0}, {5, 5}, {-5, 123}, {40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        EXPECT_EQ(bestCircularShift(movedBy(b, c.moved).data(), b.data(), 128), c.expected);
    }
    // Flat or empty histograms have no best shift, and the answer for them is pinned to 0.
    const std::vector<float> constant(128, 2.5f), zero(128, 0.0f);
    EXPECT_EQ(bestCircularShift(constant.data(), constant.data(), 128), 0);
    EXPECT_EQ(bestCircularShift(zero.data(), b.data(), 128), 0);
    EXPECT_EQ(bestCircularShift(b.data(), zero.data(), 128), 0);
    EXPECT_EQ(bestCircularShift(b.data(), b.data(), 100), 0);  // not a power of two
}

TEST(FftRadix2, MatchesAPlainDft) {
    for (int log2n = 1; log2n <= 7; ++log2n) {
        const int n = 1 << log2n;
        std::vector<ComplexF> in(n), out(n);
        for (int i = 0; i < n; ++i) in[i] = ComplexF{std::sin(0.7f * i) + 0.1f * i, std::cos(1.3f * i)};
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::to_string(n) + (forward ? " forward" : " inverse"));
            // The reference below reads in after this call, and the second direction uses it
            // again, so the transform must leave its input unchanged. Neither direction divides by
            // n: forward followed by inverse gives n times the input.
            fftRadix2(in.data(), out.data(), n, log2n, forward);
            // The sum of all absolute parts bounds the size of any output, so the tolerance grows
            // with the data and with n.
            double scale = 0.0;
            for (const ComplexF& v : in) scale += std::abs(v.re) + std::abs(v.im);
            for (int k = 0; k < n; ++k) {
                std::complex<double> sum = 0.0;
                for (int m = 0; m < n; ++m)
                    sum += std::complex<double>(in[m].re, in[m].im) *
                           std::polar(1.0, (forward ? -2.0 : 2.0) * kPi * m * k / n);
                EXPECT_NEAR(out[k].re, sum.real(), 1e-5 * scale) << k;
                EXPECT_NEAR(out[k].im, sum.imag(), 1e-5 * scale) << k;
            }
        }
    }
}

TEST(OrientationHistogram, BinsGradientAnglesModuloPi) {
    struct Case {
        double angle;
        int bin;
    } cases[] = {{0.0, 0}, {kPi / 4, 32}, {-kPi / 4, 96}, {kPi, 0}, {kPi / 2, 64}, {-kPi / 2, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(orientationBin(static_cast<float>(std::cos(c.angle)),
                                 static_cast<float>(std::sin(c.angle))),
                  c.bin);
    }
}

TEST(OrientationHistogram, ScaledToOneOrLeftZero) {
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "no gradient" : "gradient at pi / 4");
        Canny5Level level;
        level.dx = Matrix<float>(40, 40);
        level.dy = Matrix<float>(40, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) level.dx[y][x] = level.dy[y][x] = flat ? 0.0f : 3.0f;
        // The disc is taken around this centre, so it has to be set before the histogram is built.
        level.centreX = level.centreY = 20.0f;
        buildOrientationHistogram(level, 40, 40);
        const auto& bins = level.orientationHistogram->bins;
        float largest = 0.0f;
        for (float b : bins) {
            // A level without gradient has a largest bin of 0, and scaling by it must not leave
            // NaN or infinity in the bins.
            EXPECT_TRUE(std::isfinite(b));
            largest = std::max(largest, b);
        }
        EXPECT_FLOAT_EQ(largest, flat ? 0.0f : 1.0f);
        EXPECT_EQ(level.peakBin, flat ? 0 : 32);
        EXPECT_EQ(bestCircularShift(bins.data(), bins.data(), 128), 0);
        // Outside the disc (corner pixel (3, 3)) the derivatives are cleared; the border is not.
        EXPECT_EQ(level.dx[3][3], 0.0f);
        EXPECT_EQ(level.dx[0][0], flat ? 0.0f : 3.0f);
        EXPECT_EQ(level.dx[20][20], flat ? 0.0f : 3.0f);
    }
}

TEST(Canny5Points, TheWeakestTenthOfTheCandidatesIsDropped) {
    for (int dots : {10, 9, 1}) {
        SCOPED_TRACE(dots);
        // The test counts on new matrices being zero: just the dots are drawn, and dx and dy stay
        // without gradient.
        Matrix<float> image(64, 64), dx(64, 64), dy(64, 64);
        for (int i = 0; i < dots; ++i) {
            // The angle step is a tenth of a turn whatever the number of dots, which keeps
            // neighbours about 9 pixels apart on the circle of radius 15. Brightness rises from 60
            // by 10 a dot, so dot 0 is the weakest.
            const double a = 2 * kPi * i / 10;
            const int x = 32 + static_cast<int>(std::lround(15 * std::cos(a)));
            const int y = 32 + static_cast<int>(std::lround(15 * std::sin(a)));
            image[y][x] = static_cast<float>(60 + 10 * i);
        }
        const std::vector<Canny5Point> points = extractCanny5Points(image, dx, dy, 1.0f);
        // Integer division decides how many are kept: 10 dots leave 9, 9 leave 81 / 10 = 8, and a
        // single dot leaves none, so the loop below does not run for it.
        ASSERT_EQ(static_cast<int>(points.size()), (9 * dots) / 10);
        for (size_t i = 0; i < points.size(); ++i) {
            const Canny5Point& p = points[i];
            EXPECT_GT(image[p.y][p.x], 60.0f);  // the weakest dot is the one dropped
            EXPECT_GT(p.strength, 1.0f);
            if (i > 0) {
                // Points come strongest first, with no two equal here because every dot has its
                // own brightness.
                EXPECT_LT(p.strength, points[i - 1].strength);
            }
            // These words are zero because dx and dy are. Words 1 and 2 depend on the brightness
            // alone: a dot of 100 gives about 0.0067 and 0.442.
            for (int w : {0, 3, 4, 7, 8, 9, 10, 11}) EXPECT_EQ(p.descriptor[w], 0.0f);
            EXPECT_NEAR(p.descriptor[1], image[p.y][p.x] / 29.0f / 512.0f, 1e-6);
            EXPECT_NEAR(p.descriptor[2], std::sqrt(image[p.y][p.x] / 512.0f), 1e-6);
        }
    }
}

namespace {

// Sets word 1 of the descriptor and leaves the other words at the defaults of Canny5Point.
Canny5Point pointAt(int x, int y, float strength, float d1) {
    Canny5Point p;
    p.x = x;
    p.y = y;
    p.strength = strength;
    p.descriptor[1] = d1;
    return p;
}

// The level holds points and a centre at (50, 50) but no derivatives, which is enough for voting.
Canny5Level levelOf(std::vector<Canny5Point> points) {
    Canny5Level level;
    level.points = std::move(points);
    level.centreX = 50.0f;
    level.centreY = 50.0f;
    return level;
}

}  // namespace

TEST(VoteTranslation, FindsTheMoveOfThePreviousPoints) {
    std::vector<Canny5Point> now, before;
    // The points lie within about 21 pixels of the centre, and within about 25 once moved, so the
    // radius of 30 takes them all in. Strengths repeat after 25 points, but word 1 differs for
    // each.
    for (int i = 0; i < 40; ++i) {
        const int x = 50 + ((i * 17) % 31) - 15, y = 50 + ((i * 11) % 29) - 14;
        const float strength = 1.0f + 0.2f * static_cast<float>(i % 25);
        now.push_back(pointAt(x, y, strength, 0.01f * static_cast<float>(i)));
        before.push_back(pointAt(x + 3, y - 2, strength, 0.01f * static_cast<float>(i)));
    }
    Matrix<float> fit;
    // Starting at -1 shows whether the call wrote the count at all.
    int32_t count = -1;
    const auto t = voteTranslation(levelOf(now), 0.0f, before, 30.0f, fit, count, 0);
    // The vote is current minus previous, (-3, 2), while the fit maps current points onto previous
    // ones and so has the opposite signs, (3, -2).
    EXPECT_NEAR(t.first, -3.0f, 1e-4);
    EXPECT_NEAR(t.second, 2.0f, 1e-4);
    // The 40 true pairs share one cell; chance pairs may add to it, hence no exact count.
    EXPECT_GE(count, 40);
    ASSERT_EQ(fit.rows, 3);
    // The float fit accumulates in single precision.
    EXPECT_NEAR(fit[0][2], 3.0f, 0.02);
    EXPECT_NEAR(fit[1][2], -2.0f, 0.02);
    EXPECT_NEAR(fit[0][0], 1.0f, 1e-3);
}

TEST(VoteTranslation, TiesKeepTheUpperLeftCell) {
    struct Case {
        const char* name;
        int t1x, t1y, t2x, t2y;  // the two votes, current minus previous
        float ex, ey;
    } cases[] = {{"rows", 4, 6, -4, -6, -4.0f, -6.0f}, {"columns", 6, 0, -6, 0, -6.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Strengths 1 and 9 are far apart, so each point pairs with its own partner and both cells
        // get one vote. The expected cell belongs to the second pair, so keeping the first vote
        // cast would fail.
        const std::vector<Canny5Point> now = {pointAt(50, 50, 1.0f, 0.0f), pointAt(52, 50, 9.0f, 0.0f)};
        const std::vector<Canny5Point> before = {pointAt(50 - c.t1x, 50 - c.t1y, 1.0f, 0.0f),
                                                 pointAt(52 - c.t2x, 50 - c.t2y, 9.0f, 0.0f)};
        Matrix<float> fit;
        int32_t count = 0;
        const auto t = voteTranslation(levelOf(now), 0.0f, before, 20.0f, fit, count, 0);
        EXPECT_FLOAT_EQ(t.first, c.ex);
        EXPECT_FLOAT_EQ(t.second, c.ey);
        EXPECT_EQ(count, 1);
    }
}

TEST(VoteTranslation, XShiftMovesTheDiscAndNoPairsGiveThePeak) {
    const std::vector<Canny5Point> now = {pointAt(60, 50, 2.0f, 0.0f)};
    const std::vector<Canny5Point> before = {pointAt(58, 50, 2.0f, 0.0f)};
    struct Case {
        int xShift;
        int count;
    } cases[] = {{0, 0}, {-10, 1}, {10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xShift);
        Matrix<float> fit;
        int32_t count = -1;
        const auto t = voteTranslation(levelOf(now), 0.0f, before, 5.0f, fit, count, c.xShift);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(std::isfinite(t.first) && std::isfinite(t.second));
        if (c.count == 1) {
            EXPECT_FLOAT_EQ(t.first, 2.0f);
        } else {
            EXPECT_EQ(t, (std::pair<float, float>{0.0f, 0.0f}));
        }
    }
    Matrix<float> fit;
    int32_t count = -1;
    // The shift of -10 puts the current point inside the disc, so the count is 0 purely because
    // there are no previous points.
    const auto t = voteTranslation(levelOf(now), 0.0f, {}, 30.0f, fit, count, -10);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t, (std::pair<float, float>{0.0f, 0.0f}));
}

TEST(FitAffineTrimmed, DropsTheWorstPairAndStaysFiniteWithFewPairs) {
    for (int n : {10, 20}) {
        SCOPED_TRACE(n);
        std::vector<Point2f> from, to;
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>((i * 7) % 13), y = static_cast<float>((i * 5) % 11);
            from.push_back(Point2f{x, y});
            to.push_back(Point2f{1.1f * x - 0.2f * y + 4.0f, 0.1f * x + 0.9f * y - 3.0f});
        }
        // If this pair stayed in the fit, its 15 pixels would pull the x row well outside the
        // tolerances below.
        to[n / 2].x += 15.0f;  // the one outlier
        Matrix<float> fit;
        fitAffineTrimmed(from, to, fit);
        EXPECT_NEAR(fit[0][0], 1.1f, 1e-3);
        EXPECT_NEAR(fit[0][2], 4.0f, 1e-2);
        EXPECT_NEAR(fit[1][2], -3.0f, 1e-2);
    }
    // An affine map needs three pairs that are not on one line. With fewer it is undetermined, so
    // the test asks for finite numbers and not for particular ones.
    for (int n : {0, 1, 2, 3}) {
        SCOPED_TRACE(n);
        std::vector<Point2f> from, to;
        for (int i = 0; i < n; ++i) {
            from.push_back(Point2f{float(i), float(i * i)});
            to.push_back(Point2f{float(i) + 1.0f, float(i * i)});
        }
        Matrix<float> fit;
        fitAffineTrimmed(from, to, fit);
        ASSERT_EQ(fit.rows, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(fit[r][c]));
    }
}

TEST(Canny5Old, HistogramShiftFoldAndVoteChoice) {
    struct Fold {
        int in, out;
    } folds[] = {{70, -58}, {64, 64}, {65, -63}, {0, 0}, {127, -1}};
    for (const Fold& f : folds) EXPECT_EQ(signedHistogramShift(f.in), f.out) << f.in;
    struct Choice {
        const char* name;
        int32_t counts[4];
        int chosen;
    } choices[] = {{"all equal: vote 2", {5, 5, 5, 5}, 1},
                   {"vote 1 more", {6, 5, 5, 5}, 0},
                   {"votes 2 and 3 equal", {1, 5, 5, 4}, 1},
                   {"vote 3 beats 1", {6, 5, 7, 7}, 2},
                   {"vote 4 strictly most", {6, 5, 7, 8}, 3}};
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chosenVote(c.counts), c.chosen);
    }
}

TEST(FontTable, WritesTheGlyphsAsSourceText) {
    const std::string path = ::testing::TempDir() + "font_table.txt";
    ASSERT_TRUE(writeFontTable(path));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // An empty line, the opening line, 256 glyph lines and the closing semicolon make 259. A
    // failure here returns before the file is removed.
    ASSERT_EQ(lines.size(), 259u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "char FONT_8_16[]={");
    EXPECT_EQ(lines[2 + 0x31], "0xc,0xc,0xf,0xf,0xc,0xc,0xc,0xc,0xc,0xc,0xc,0xc,0x3f,0x3f,0x0,0x0,");
    EXPECT_EQ(lines[257].back(), '}');
    EXPECT_EQ(lines[258], ";");
    std::remove(path.c_str());
    // The directory does not exist, so the file cannot be opened, and the writer must report that
    // by returning false.
    EXPECT_FALSE(writeFontTable("/nonexistent-directory/font_table.txt"));
}
