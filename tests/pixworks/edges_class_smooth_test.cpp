// csegment's cycle, classSmooth, called directly against a plain cycle
// written here: the class map from the diamond, four passes of the
// class-restricted mean, each copied back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "class_smooth.h"

namespace {

void plainClassSmooth(Matrix<float>& s, Matrix<float>& d) {
    const int w = s.cols, h = s.rows;
    std::vector<int> classes(size_t(w) * h, 0);
    if (w > 4 && h > 4) {
        for (int y = 2; y <= h - 3; ++y) {
            for (int x = 2; x <= w - 3; ++x) {
                float mx = s[y][x], mn = s[y][x];
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        if (std::abs(dx) + std::abs(dy) > 2) continue;
                        mx = std::max(mx, s[y + dy][x + dx]);
                        mn = std::min(mn, s[y + dy][x + dx]);
                    }
                }
                classes[size_t(y) * w + x] = s[y][x] > (mx + mn) * 0.5f ? 1 : 0;
            }
        }
    }
    for (int pass = 0; pass < 4; ++pass) {
        if (w > 2 && h > 2) {
            for (int y = 1; y <= h - 2; ++y) {
                for (int x = 1; x <= w - 2; ++x) {
                    const int c = classes[size_t(y) * w + x];
                    float sum = s[y][x];
                    int count = 1;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            if ((dx != 0 || dy != 0) && classes[size_t(y + dy) * w + x + dx] == c) {
                                sum += s[y + dy][x + dx];
                                ++count;
                            }
                        }
                    }
                    d[y][x] = sum / float(count);
                }
            }
        }
        s = d;
    }
}

Matrix<float> randomImage(int rows, int cols, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-40, 300);
    Matrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.data[i] = float(value(random));
    return m;
}

int differing(const Matrix<float>& a, const Matrix<float>& b) {
    int n = a.rows == b.rows && a.cols == b.cols ? 0 : 1;
    for (int i = 0; n == 0 && i < a.getSize(); ++i) n += a.data[i] != b.data[i];
    return n;
}

}  // namespace

// Cycle after cycle on the same pair, as csegment runs it: S and D equal the
// plain cycle's exactly, rings included.
TEST(ClassSmooth, CyclesEqualThePlainCycle) {
    struct Case {
        const char* name;
        int rows, cols;
    } cases[] = {{"20 x 17", 20, 17},
                 {"5 x 5: one classified pixel", 5, 5},
                 {"4 x 9: no class test", 4, 9},
                 {"9 x 3", 9, 3},
                 {"2 x 6: nothing smoothed", 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> s = randomImage(c.rows, c.cols, 5), d = randomImage(c.rows, c.cols, 6);
        Matrix<float> plainS(s), plainD(d);
        for (int cycle = 0; cycle < 3; ++cycle) {
            SCOPED_TRACE(cycle);
            classSmooth(s, d);
            plainClassSmooth(plainS, plainD);
            EXPECT_EQ(differing(s, plainS), 0);
            EXPECT_EQ(differing(d, plainD), 0);
        }
    }
}

// Two flat regions: no mean crosses the step between them, so both values
// stay but where the zero ring of D has come in (its pull on the classes
// beside the step makes that faster than a pixel a pass).
TEST(ClassSmooth, KeepsAStepBetweenFlatRegions) {
    Matrix<float> s(40, 40), d(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) s[y][x] = x < 20 ? 50.0f : 200.0f;
    for (int cycle = 0; cycle < 2; ++cycle) classSmooth(s, d);
    for (int y = 12; y < 28; ++y) {
        for (int x = 12; x < 28; ++x) {
            EXPECT_EQ(d[y][x], x < 20 ? 50.0f : 200.0f) << x << ", " << y;
        }
    }
}
