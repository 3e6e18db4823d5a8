// cdeva through the loaded library: the low byte of each sample weighted by
// the local variance, the high byte kept; and the weighting on its own.
#include "cdeva.h"

#include <random>
#include <string>
#include <vector>

#include "box_filters.h"
#include "pixworks/edge_image_items.h"
#include "sample_conversion.h"

using namespace edge_image;

namespace {

// The returned function runs after this call has returned, when outputOf builds its header, so it
// captures lp0 and video by value; captured references would dangle.
std::function<void(psv&)> devKeys(int lp0, bool video) {
    return [=](psv& h) {
        setKey(h, "dev", "lp0", lp0);
        if (video) videoFormat(h);
    };
}

Samples randomWords(int width, int height, int from, int to, unsigned seed) {
    // A fixed seed repeats the same words from run to run, so a failing case can be reproduced.
    // Both bounds are inclusive, so 0xFFFF itself can be drawn.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(from, to);
    return samplesOf(width, height, [&](int, int) { return uint16_t(value(random)); });
}

// The Part's steps written out; `limitAtZero` off leaves a variance below 0
// from rounding as it comes.
Samples composed(int width, int height, const Samples& input, int lp0, bool video,
                 bool limitAtZero) {
    Matrix<float> a, b;
    convertFrameSamples(input.data(), width, height, video, a);
    // The copy has to be taken before the smoothing: b goes on to hold the smoothed squares and a
    // the smoothed values, and their difference of mean square and squared mean is the variance.
    b = a;
    for (int i = 0; i < b.getSize(); ++i) b.data[i] *= b.data[i];
    for (int i = 0; i < lp0; ++i) lowPass(a, 3);
    for (int i = 0; i < lp0; ++i) lowPass(b, 3);
    Samples out(input);
    for (int i = 0; i < a.getSize(); ++i) {
        // Squares the mean in place, after the smoothing. With a mean square of 1255 and a squared
        // mean of 1000, v becomes 127.5.
        a.data[i] *= a.data[i];
        float v = (b.data[i] - a.data[i]) * 0.5f;
        // Keeps the weight from going negative: from a variance of 510 up, v is 255 and the weight
        // 0.
        if (v >= 255.0f) v = 255.0f;
        // Without this limit a v of -150 gives the weight 405, and a low byte of 200 becomes 317,
        // which is more than a byte and adds one to the high byte.
        if (limitAtZero && v < 0.0f) v = 0.0f;
        const float weight = 255.0f - v;
        // Only the low byte is scaled, and the sum is truncated. For 0x12C8 at weight 127.5 the
        // low byte 200 becomes 100, so the word is 0x1264.
        out[i] = uint16_t(
            int((weight * (1.0f / 255.0f)) * float(input[i] & 0xFF) + float(input[i] & 0xFF00)));
    }
    return out;
}

// Counts the samples whose high byte differs. The loop runs over the length of `from`, so `to`
// must be at least as long.
int changedHighBytes(const Samples& from, const Samples& to) {
    int n = 0;
    for (size_t i = 0; i < from.size(); ++i) n += (from[i] & 0xFF00) != (to[i] & 0xFF00);
    return n;
}

}  // namespace

TEST(Cdeva, WeightsTheLowByteByTheVariance) {
    struct Case {
        const char* name;
        float meanOfSquares, squaredMean;
        uint16_t word, expected;
    } cases[] = {
        {"no variance", 1000.0f, 1000.0f, 0x12C8, 0x12C8},
        {"variance 255: weight 127.5", 1255.0f, 1000.0f, 0x12C8, 0x1264},
        {"variance 255, low byte 255", 1255.0f, 1000.0f, 0x00FF, 0x007F},
        {"variance 510: weight 0", 1510.0f, 1000.0f, 0x12C8, 0x1200},
        {"variance far above 510", 1e9f, 1000.0f, 0xABCD, 0xAB00},
        {"variance below 0 counts as 0", 1000.0f, 1300.0f, 0x12FF, 0x12FF},
        {"variance below 0, high byte 0xFF", 1e9f, 1e9f + 512.0f, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> squares(1, 1), means(1, 1);
        squares.data[0] = c.meanOfSquares;
        means.data[0] = c.squaredMean;
        uint16_t sample = c.word;
        weightLowBytes(squares, means, &sample);
        EXPECT_EQ(sample, c.expected);
    }
}

// With no smoothing the mean square and the squared mean are the same product, so the variance is
// 0 and the full weight leaves each word as it was.
TEST(Cdeva, Lp0ZeroKeepsEverySample) {
    for (bool video : {false, true}) {
        SCOPED_TRACE(video ? "VideoFormat" : "words");
        const Samples input = randomWords(23, 17, 0, 0xFFFF, 3);
        EXPECT_EQ(outputOf("cdeva", 23, 17, input, devKeys(0, video)), input);
    }
    // "lp0" counts only from the "dev" block and as an Int.
    const Samples textured = texture(23, 17, 8);
    // Shows that this texture does change at "lp0" 1; otherwise the equalities below would hold
    // even if a misplaced or wrongly typed key were obeyed.
    EXPECT_NE(outputOf("cdeva", 23, 17, textured, devKeys(1, false)), textured);
    for (const auto& keys :
         std::vector<std::function<void(psv&)>>{nullptr, [](psv& h) { setKey(h, "OCV", "lp0", 1); },
                                                [](psv& h) { setKey(h, "dev", "lp0", 1.0f); }})
        EXPECT_EQ(outputOf("cdeva", 23, 17, textured, keys), textured);
}

// Low bytes 0 and 255 in a checkerboard: a variance far above 510 inside,
// so the low bytes become 0 and the high bytes stay.
TEST(Cdeva, HighVarianceClearsTheLowByte) {
    constexpr int kWidth = 16, kHeight = 12;
    const Samples input = samplesOf(kWidth, kHeight, [](int x, int y) {
        // A 3 x 3 window of this pattern holds five low bytes of one value and four of the other,
        // a variance of 255 * 255 * 20 / 81, about 16056.
        return uint16_t(((x * 7 + y) % 256) << 8 | ((x + y) % 2 ? 0xFF : 0x00));
    });
    const Samples out = outputOf("cdeva", kWidth, kHeight, input, devKeys(1, true));
    // The outermost rows and columns are left unchecked, since a window centred there is not
    // complete.
    for (int y = 1; y < kHeight - 1; ++y) {
        for (int x = 1; x < kWidth - 1; ++x) {
            const size_t i = size_t(y) * kWidth + x;
            EXPECT_EQ(out[i], input[i] & 0xFF00) << x << ", " << y;
        }
    }
}

TEST(Cdeva, EqualsTheStepsComposedAndNeverChangesAHighByte) {
    struct Case {
        const char* name;
        Samples input;
        int lp0;
        bool video;
    };
    constexpr int kWidth = 29, kHeight = 21;
    const Case cases[] = {
        {"texture lp0 1", texture(kWidth, kHeight, 4), 1, false},
        {"texture lp0 3", texture(kWidth, kHeight, 5), 3, false},
        {"random words VideoFormat lp0 1", randomWords(kWidth, kHeight, 0, 0xFFFF, 6), 1, true},
        {"random words VideoFormat lp0 2", randomWords(kWidth, kHeight, 0, 0xFFFF, 7), 2, true},
        {"random words lp0 2", randomWords(kWidth, kHeight, 0, 0xFFFF, 8), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples out = outputOf("cdeva", kWidth, kHeight, c.input, devKeys(c.lp0, c.video));
        // The comparison is exact, so a changed order of float operations in the step can fail
        // here even where the result is only one unit off.
        EXPECT_EQ(out, composed(kWidth, kHeight, c.input, c.lp0, c.video, true));
        // Guards against a frame on which the weighting has no effect, where the equality would
        // prove little.
        EXPECT_NE(out, c.input);
        EXPECT_EQ(changedHighBytes(c.input, out), 0);
    }
}

// Words near 0xFFFF have squares near 2^30, whose float rounding leaves a
// variance below 0 in flat places; taken as it comes, the weight would
// exceed 255 and carry into the high byte.
TEST(Cdeva, RoundingBelowZeroLeavesTheHighByte) {
    constexpr int kWidth = 40, kHeight = 30;
    const Samples input = randomWords(kWidth, kHeight, 0xFFF0, 0xFFFF, 12);
    // Proves that this input does provoke the carry when the limit is off; without that the checks
    // below could pass for lack of a negative variance. Floats just below 2^30 lie 64 apart, while
    // sixteen equally likely neighbouring values have a variance of only about 21.
    EXPECT_GT(changedHighBytes(input, composed(kWidth, kHeight, input, 1, false, false)), 0);
    const Samples out = outputOf("cdeva", kWidth, kHeight, input, devKeys(1, false));
    EXPECT_EQ(changedHighBytes(input, out), 0);
    EXPECT_EQ(out, composed(kWidth, kHeight, input, 1, false, true));
}
