// Everything the FAST-9 functions put out, pinned by digests recorded from
// the code before the score maps were scored a row at a time: both maps,
// the corner list and its scores, the count map, on frames whose scanned
// widths lie around every vector size the kernels use (8, 16, 32), over
// thresholds from negative to beyond the sample range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fast9.h"
#include "support/output_digest.h"

namespace {

// Runs the five FAST-9 functions over generated pictures and compares one running digest per
// output with a recorded constant. For each kind of picture, digestsOf feeds all frames and
// thresholds into the same five digests, so the order of kFrames, kThresholds and the random draws
// is part of the expected values. A mismatch therefore names the output and the kind of picture,
// but not the frame or threshold.
enum class Picture { Textured, Bounds, AnySample, Dotted, Flat };

// Samples from raw generator values only, so the pictures are the same
// with any standard library.
std::vector<int16_t> picture(Picture kind, int width, int height, int stride, unsigned seed) {
    std::mt19937 rng(seed);
    // Columns from width to stride keep this fill value, as the loops below write only the first
    // width samples of a row.
    std::vector<int16_t> image(size_t(height) * stride, int16_t(0x5A5A));
    // Drawn for every kind, even those that use neither value; skipping the draws would shift all
    // later samples.
    const int centre = int(rng() % 200) - 100, t = int(rng() % 30);
    // Values at a difference of exactly t from centre and one step beyond it: centre 10 and t 5
    // give 10, 15, 16, 5 and 4. The last three are extremes and -1.
    const int bounds[] = {centre,         centre + t, centre + t + 1, centre - t,
                          centre - t - 1, 32767,      -32768,         -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 0;
            switch (kind) {
                case Picture::Textured:
                    // Blocks of 5 x 4 pixels at 0, 60 or 120 plus noise of 0 to 39, so 0 to 159
                    // before the rare extreme samples.
                    v = ((x / 5 + y / 4) % 3) * 60 + int(rng() % 40);
                    if (rng() % 97 == 0) v = rng() % 2 ? 32767 : -32768;
                    break;
                case Picture::Bounds:
                    // Two draws in three pick from the first five values, the third from all
                    // eight, so about one sample in eight is from the last three.
                    v = bounds[rng() % 3 ? rng() % 5 : rng() % 8];
                    break;
                case Picture::AnySample:
                    v = int16_t(rng());
                    break;
                case Picture::Dotted:
                    // Dots four pixels apart: the circle of radius 3 around a dot reaches no other
                    // dot, only noise of 0 to 2.
                    v = (x % 4 == 3 && y % 4 == 3) ? 200 : int(rng() % 3);
                    break;
                case Picture::Flat:
                    v = 77;
                    break;
            }
            image[size_t(y) * stride + x] = int16_t(v);
        }
    return image;
}

// A map's prior contents: a pattern with -0, a quiet NaN and large values.
std::vector<float> priorMap(size_t count) {
    std::vector<float> map(count);
    // The first matching test wins: index 0 gives -0, 11 NaN, 5 gives 3e38, 1 gives -5.5, and 77
    // is -0 rather than NaN.
    for (size_t i = 0; i < count; ++i)
        map[i] = i % 7 == 0 ? -0.0f : i % 11 == 0 ? NAN : i % 5 == 0 ? 3e38f : float(i % 13) - 6.5f;
    return map;
}

struct Frame {
    int width, height, stride;
};

// Scanned widths (width - 6) 0 .. 2 around 8, 16, 32, 64, 96, and wide frames.
const Frame kFrames[] = {{6, 9, 6},     {7, 7, 7},      {8, 12, 9},     {13, 10, 13}, {14, 9, 14},
                         {15, 8, 17},   {21, 11, 21},   {22, 10, 22},   {23, 9, 25},  {37, 12, 37},
                         {38, 8, 38},   {39, 10, 40},   {69, 9, 69},    {70, 11, 70}, {71, 8, 75},
                         {101, 9, 101}, {102, 10, 102}, {103, 7, 111},  {40, 6, 40},  {40, 7, 40},
                         {0, 0, 8},     {640, 40, 640}, {1917, 9, 1931}};

// 65535 is the largest difference two int16_t samples can have, 32767 - (-32768); 70000 lies above
// it.
const int kThresholds[] = {-3, 0, 1, 3, 20, 254, 255, 300, 65535, 70000};

struct Digests {
    OutputDigest scoreMap, clearedMap, list, scores, countMap;
};

void digestsOf(Picture kind, Digests& d) {
    // Frames count up from here, 501 to 523 for the first kind and 601 to 623 for the second, so
    // kinds share no seed. Reordering Picture would change the pictures.
    unsigned seed = 500 + unsigned(kind) * 100;
    for (const Frame& f : kFrames) {
        const std::vector<int16_t> image = picture(kind, f.width, f.height, f.stride, ++seed);
        const size_t count = size_t(f.height) * f.stride;
        for (int threshold : kThresholds) {
            std::vector<float> map = priorMap(count);
            fastScoreMap(image.data(), map.data(), f.width, f.height, f.stride, threshold);
            d.scoreMap.add(map);
            // Refilled before each call, so that what a function leaves unwritten shows as the
            // prior pattern and not as the previous function's output.
            map = priorMap(count);
            fastScoreMapCleared(image.data(), map.data(), f.width, f.height, f.stride, threshold);
            d.clearedMap.add(map);
            map = priorMap(count);
            fastCountMap(image.data(), map.data(), f.width, f.height, f.stride, threshold);
            d.countMap.add(map);
            int32_t n = -1;
            FastCorner* corners =
                fastDetect(image.data(), f.width, f.height, f.stride, threshold, &n);
            // A failed ASSERT leaves digestsOf alone; the caller still goes on to compare the
            // digests gathered so far.
            ASSERT_NE(corners, nullptr);
            d.list.addValue(n);
            // Raw bytes go in, so the layout of FastCorner is part of the recorded value.
            d.list.add(corners, size_t(n) * sizeof(FastCorner));
            int32_t* scores = fastScoreList(image.data(), f.stride, corners, n, threshold);
            ASSERT_NE(scores, nullptr);
            d.scores.add(scores, size_t(n) * sizeof(int32_t));
            // The caller owns both arrays; corners must outlive the scoring call, which reads it.
            std::free(scores);
            std::free(corners);
        }
    }
}

TEST(FastDigests, EveryOutputKeepsTheRecordedBits) {
    struct Case {
        const char* name;
        Picture kind;
        uint64_t scoreMap, clearedMap, list, scores, countMap;
    };
    const Case cases[] = {
        {"textured", Picture::Textured, 3340294761648657687ULL, 9157221164315484513ULL,
         9761501496939708796ULL, 7399148451437471960ULL, 6587576497320865851ULL},
        {"bounds", Picture::Bounds, 6802765981808909758ULL, 7563070342771331798ULL,
         12205772104613933559ULL, 1786247277714884611ULL, 8377440737838229095ULL},
        {"any sample", Picture::AnySample, 1406007449158724050ULL, 5944495978223052588ULL,
         9999336688713709102ULL, 12922195890621705144ULL, 18227404400852171758ULL},
        {"dotted", Picture::Dotted, 9472026281754071602ULL, 10213755147934326318ULL,
         13373135580154817538ULL, 9937679889136842834ULL, 7201138083238565262ULL},
        {"flat", Picture::Flat, 12922160970943228879ULL, 358871954268811127ULL,
         10189202029479230627ULL, 1469598103934665603ULL, 12922160970943228879ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Digests d;
        digestsOf(c.kind, d);
        EXPECT_EQ(d.scoreMap.value, c.scoreMap);
        EXPECT_EQ(d.clearedMap.value, c.clearedMap);
        EXPECT_EQ(d.list.value, c.list);
        EXPECT_EQ(d.scores.value, c.scores);
        EXPECT_EQ(d.countMap.value, c.countMap);
    }
}

}  // namespace
