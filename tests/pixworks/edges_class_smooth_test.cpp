// csegment's cycle, classSmooth, called directly against a plain cycle
// written here: the class map from the diamond, four passes of the
// class-restricted mean, each copied back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "class_smooth.h"
#include "class_smooth_rows.h"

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

// The plain, AVX2 and AVX-512 rows (those this CPU runs) give the same bits,
// -0 included, on rows longer and shorter than a vector.
TEST(ClassSmooth, RowVariantsGiveTheSameBits) {
    using namespace class_smooth_rows;
    __builtin_cpu_init();
    struct Variant {
        const char* name;
        const Kernels* kernels;
        bool runs;
    } variants[] = {{"AVX2", &kAvx2, __builtin_cpu_supports("avx2") != 0},
                    {"AVX-512", &kAvx512, __builtin_cpu_supports("avx512f") != 0}};
    std::mt19937 random(9);
    for (int width : {7, 21, 70}) {
        const int height = 5;
        std::vector<float> values(size_t(width) * height), counts(values.size());
        std::vector<int32_t> classes(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = random() % 4 == 0 ? -0.0f : float(int(random() % 200) - 100) / 7.0f;
            classes[i] = int32_t(random() % 2);
            counts[i] = float(1 + random() % 9);
        }
        auto row = [&](auto& v, int y) { return v.data() + size_t(y) * width; };
        auto run = [&](const Kernels& k) {
            std::vector<float> out(size_t(width) * 2, 7.0f);
            std::vector<int32_t> marks(values.size(), 5);
            k.meanRow(row(values, 1), row(values, 2), row(values, 3), row(classes, 1),
                      row(classes, 2), row(classes, 3), row(counts, 2), 1, width - 2, out.data());
            k.countRow(row(classes, 1), row(classes, 2), row(classes, 3), 1, width - 2,
                       out.data() + width);
            if (width > 4) k.classRow(row(values, 2), width, 2, width - 3, row(marks, 2));
            return std::make_pair(out, marks);
        };
        const auto plain = run(kPlain);
        for (const Variant& v : variants) {
            if (!v.runs) continue;
            SCOPED_TRACE(std::string(v.name) + ", width " + std::to_string(width));
            const auto other = run(*v.kernels);
            EXPECT_EQ(std::memcmp(other.first.data(), plain.first.data(),
                                  plain.first.size() * sizeof(float)),
                      0);
            EXPECT_EQ(other.second, plain.second);
        }
    }
}
