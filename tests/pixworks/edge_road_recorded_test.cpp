// The routines of the edge road (JPEG decode, pyramid, corner features,
// consensus search, matching) on random and scene inputs give the outputs
// recorded from the code before its speed work: each case is a digest of
// every output byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Canny6EdgeRecord.h"
#include "Canny7EdgeRecord.h"
#include "RobustEstimator.h"
#include "affine_fit.h"
#include "box_filters.h"
#include "corner_features.h"
#include "filter_support.h"
#include "jpeg_in_memory.h"
#include "jpeg_yuyv.h"
#include "pixworks/edge_scene_frames.h"
#include "support/output_digest.h"

namespace {

void addMatrix(OutputDigest& d, const Matrix<float>& m) {
    d.addValue(m.rows);
    d.addValue(m.cols);
    if (m.data != nullptr) d.add(m.data, sizeof(float) * static_cast<size_t>(m.getSize()));
}

void addMatrix(OutputDigest& d, const Matrix<short>& m) {
    d.addValue(m.rows);
    d.addValue(m.cols);
    if (m.data != nullptr) d.add(m.data, sizeof(short) * static_cast<size_t>(m.getSize()));
}

void addFeatureImage(OutputDigest& d, const FeatureImage& fi) {
    addMatrix(d, fi.image);
    addMatrix(d, fi.dx);
    addMatrix(d, fi.dy);
    addMatrix(d, fi.score);
    addMatrix(d, fi.marks);
    d.add(fi.features);
}

// width x height samples (0x8000 + grey) of noise, blocks or the scene.
std::vector<uint16_t> frameSamples(const char* kind, int width, int height, unsigned seed) {
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
    std::mt19937 rng(seed);
    const std::string k = kind;
    if (k == "scene") {
        const scene::Frame f = edge_scenes::render(width, height, 1, 0.0, 0.0).frames[0];
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>(0x8000 + std::lround(255.0 * f.value[i]));
        return samples;
    }
    std::uniform_int_distribution<int> value(0, 255);
    const int block = k == "blocks" ? 6 : 1;
    std::vector<int> cells(static_cast<size_t>(width / block + 1) * (height / block + 1));
    for (int& c : cells) c = value(rng);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(
                0x8000 + cells[static_cast<size_t>(y / block) * (width / block + 1) + x / block]);
    return samples;
}

std::vector<Point2f> randomPoints(std::mt19937& rng, int n, float w, float h) {
    std::uniform_real_distribution<float> x(0, w), y(0, h);
    std::vector<Point2f> points(n);
    for (Point2f& p : points) p = Point2f{x(rng), y(rng)};
    return points;
}

}  // namespace

TEST(EdgeRoadRecorded, AffineFitsOfRandomPoints) {
    OutputDigest digest;
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 4, 9, 30, 200}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<Point2f> a = randomPoints(rng, n, 640, 480),
                                 b = randomPoints(rng, n, 640, 480);
            if (round % 4 == 1)  // on one line
                for (size_t i = 0; i < a.size(); ++i) a[i].y = 2.0f * a[i].x + 1.0f;
            if (round % 4 == 2)  // small spread
                for (Point2f& p : a) p = Point2f{p.x * 1e-3f, p.y * 1e-3f};
            Matrix<float> m;
            estimateAffine(a, b, m);
            addMatrix(digest, m);
            std::vector<Point3f> a3, b3;
            for (size_t i = 0; i < a.size(); ++i) {
                a3.push_back(Point3f{a[i].x, a[i].y, b[i].x * 0.5f});
                b3.push_back(Point3f{b[i].x, b[i].y, a[i].y * 0.25f});
            }
            estimateAffine3D(a3, b3, m);
            addMatrix(digest, m);
            std::vector<Point2d> ad, bd;
            for (size_t i = 0; i < a.size(); ++i) {
                ad.push_back(Point2d{a[i].x, a[i].y});
                bd.push_back(Point2d{b[i].x, b[i].y});
            }
            Matrix<double> md;
            estimateAffine(ad, bd, md);
            digest.add(md.data, sizeof(double) * static_cast<size_t>(md.getSize()));
        }
    }
    EXPECT_EQ(digest.value, 16732739295659938904ULL);
}

TEST(EdgeRoadRecorded, ConsensusSearchOnRandomCorrespondences) {
    struct Case {
        int n;
        double outliers;
        int rdist;
        float noise;
    };
    const Case cases[] = {{6, 0.0, 8, 0.0f},    {20, 0.1, 8, 0.3f},   {100, 0.02, 10, 0.5f},
                          {100, 0.3, 10, 1.0f}, {150, 0.02, 5, 0.2f}, {300, 0.2, 20, 2.0f},
                          {1000, 0.5, 8, 1.0f}, {50, 1.0, 8, 0.0f}};
    OutputDigest digest;
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            const double angle = 0.05 * round, s = 1.0 + 0.02 * round;
            std::vector<Point2f> b = randomPoints(rng, c.n, 320, 240), a;
            std::uniform_real_distribution<float> jitter(-c.noise, c.noise), anywhere(0, 320);
            std::uniform_real_distribution<double> draw(0, 1);
            for (const Point2f& p : b) {
                const float x =
                    static_cast<float>(s * (std::cos(angle) * p.x - std::sin(angle) * p.y) + 7);
                const float y =
                    static_cast<float>(s * (std::sin(angle) * p.x + std::cos(angle) * p.y) - 3);
                a.push_back(draw(rng) < c.outliers ? Point2f{anywhere(rng), anywhere(rng)}
                                                   : Point2f{x + jitter(rng), y + jitter(rng)});
            }
            RobustEstimator e;
            e.RDIST = c.rdist;
            e.draw = seededDraws(static_cast<uint32_t>(c.n * 10 + round));
            Matrix<float> m;
            e.ransacAffine(a, b, m);
            addMatrix(digest, m);
        }
    }
    EXPECT_EQ(digest.value, 10496488236354960856ULL);
}

TEST(EdgeRoadRecorded, CornerFeaturesAndRecordsOfNoiseBlocksAndScenes) {
    struct Case {
        const char* kind;
        int width, height;
    };
    const Case cases[] = {{"noise", 97, 61},
                          {"blocks", 320, 240},
                          {"scene", 640, 480},
                          {"noise", 11, 11},
                          {"blocks", 203, 150}};
    OutputDigest digest;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width));
        const std::vector<uint16_t> samples = frameSamples(c.kind, c.width, c.height, 3);
        for (int level = 0; level < Canny6EdgeRecord::kLevels; ++level) {
            Canny6EdgeRecord record;
            buildEdgeRecord6(record, c.width, c.height, samples.data(), false, level);
            for (int k = 0; k <= level; ++k) addMatrix(digest, record.levels[k]);
            addFeatureImage(digest, *record.featureImages[level]);
            const RobustEstimator& e = *record.estimators[level];
            digest.addValue(e.RDIST);
            digest.addValue(e.cellSize);
        }
        Canny7EdgeRecord seven;
        buildEdgeRecord7(seven, c.width, c.height, samples.data(), true);
        addMatrix(digest, seven.levels[1]);
        addFeatureImage(digest, *seven.featureImages[1]);
    }
    EXPECT_EQ(digest.value, 6976374945535465111ULL);
}

// Score maps for the candidate selection: smoothed noise, plateaus, sparse
// smoothed peaks on zeros (as the corner scores are), noise with NaN,
// infinities and negative values sprinkled in, lone pixels at and around
// the minimum score on zeros, and ridges along the last column a candidate
// may take and along the disc's rim.
Matrix<float> selectionMap(int kind, int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Matrix<float> m(rows, cols);
    if (kind == 4) {
        const float lone[] = {1.1f, std::nextafter(1.1f, 2.0f), 1.0f, 5.0f};
        for (int i = 0; i < rows * cols; i += 7 + static_cast<int>(rng() % 60))
            m.data[i] = lone[rng() % 4];
        return m;
    }
    if (kind == 5) {
        const float cx = static_cast<float>(cols / 2), cy = static_cast<float>(rows / 2);
        const float R = std::max(cx, cy) - 2.0f;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const float rim = std::fabs(std::hypot(x - cx, y - cy) - R);
                m[y][x] = std::max(50.0f - 10.0f * rim, 30.0f - std::fabs(x - (cols - 5.0f)));
            }
        return m;
    }
    for (int i = 0; i < rows * cols; ++i) {
        const float u = unit(rng);
        m.data[i] = kind == 2 ? (u < 0.03f ? 40.0f * unit(rng) : 0.0f) : 30.0f * u;
    }
    if (kind == 1)
        for (int i = 0; i < rows * cols; ++i) m.data[i] = std::floor(m.data[i] / 8.0f) * 2.0f;
    for (int k = 0; k < (kind == 2 ? 5 : 1); ++k) lowPass(m, 3);
    if (kind == 3) {
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -5.0f, 1.1f, 3e38f};
        for (int i = 0; i < rows * cols; i += 1 + static_cast<int>(rng() % 40))
            m.data[i] = odd[rng() % 6];
    }
    return m;
}

// The candidates with every NaN as the one quiet NaN: where infinities
// meet in a centroid, the NaN's sign is the compiler's choice of operand
// order (the two instruction-set builds differ there).
void addCandidates(OutputDigest& d, std::vector<FeatureCandidate> candidates) {
    for (FeatureCandidate& c : candidates)
        for (float* v : {&c.score, &c.x, &c.y})
            if (std::isnan(*v)) *v = std::numeric_limits<float>::quiet_NaN();
    d.add(candidates);
}

// Row ends at every offset of the selection's scan, discs that cut the
// corners of square maps and none of long ones, on both instruction-set
// paths.
TEST(EdgeRoadRecorded, CandidatesOfNoisePlateausPeaksAndNonFiniteScores) {
    std::vector<std::pair<int, int>> shapes;  // rows, cols
    for (int cols = 11; cols <= 60; ++cols) shapes.push_back({11 + cols % 7, cols});
    for (const auto& shape : {std::pair<int, int>{240, 320}, {180, 320}, {61, 97}, {400, 30},
                              {30, 400}, {700, 13}, {13, 700}, {64, 64}})
        shapes.push_back(shape);
    for (const bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "avx2" : "baseline");
        const FilterAvx2Scope allowed(avx2);
        OutputDigest digest;
        std::mt19937 rng(46);
        for (const auto& shape : shapes)
            for (int kind = 0; kind < 6; ++kind) {
                const Matrix<float> score = selectionMap(kind, shape.first, shape.second, rng);
                addCandidates(digest, selectFeatureCandidates(score, shape.second, shape.first));
            }
        EXPECT_EQ(digest.value, 11706583464013128010ULL);
    }
}

TEST(EdgeRoadRecorded, DescriptionsOfEveryCountOfMarkedPixels) {
    // Patches of random levels and derivatives (some levels past the range
    // where the patch sums are formed as integers), 0 to 11 marked pixels
    // anywhere inside the border, some rows holding several.
    OutputDigest digest;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> level(-20.0f, 300.0f), wide(-2000.0f, 2000.0f),
        gradient(-400.0f, 400.0f);
    std::uniform_int_distribution<int> column(5, 74), row(5, 54);
    for (int count = 0; count < 12; ++count) {
        for (int round = 0; round < 3; ++round) {
            FeatureImage fi;
            sizeFeatureImage(fi, 80, 60);
            for (int i = 0; i < fi.image.getSize(); ++i) {
                fi.image.data[i] = round == 2 ? wide(rng) : level(rng);
                fi.dx.data[i] = gradient(rng);
                fi.dy.data[i] = round == 1 ? 0.0f : gradient(rng);
            }
            const int sameRow = row(rng);
            for (int k = 0; k < count; ++k)
                fi.marks[k % 2 ? sameRow : row(rng)][column(rng)] = static_cast<short>(k + 1);
            describeMarkedCorners(fi);
            digest.addValue(static_cast<int32_t>(fi.features.size()));
            digest.add(fi.features);
        }
    }
    EXPECT_EQ(digest.value, 18036838706253884566ULL);
}

TEST(EdgeRoadRecorded, DescriptionsOfDenseMarksAndExtremePatches) {
    // Widths that end the rows at every offset of the mark scan's steps,
    // marks dense (whole runs of a row, the first and last columns inside
    // the border) and sparse; levels at and just past the bound of the
    // integer patch sums (455), negative and wide levels, patches whose top
    // or bottom pixel alone lies past it (with the rest at the bound, where
    // the float sums round); gradients of every direction, axes, signed
    // zeros, tiny ones and ones whose square overflows to infinity. A NaN in
    // a description counts as one value.
    OutputDigest digest;
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), gradient(-400.0f, 400.0f);
    const float axes[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-38f, 3e19f, -3e19f, 250.0f, -250.0f};
    for (int width = 11; width <= 60; width += 7)
        for (int kind = 0; kind < 6; ++kind) {
            const int height = kind == 5 ? 20 : 11 + (width + kind) % 9;
            FeatureImage fi;
            sizeFeatureImage(fi, width, height);
            for (int i = 0; i < fi.image.getSize(); ++i) {
                const float u = unit(rng);
                fi.image.data[i] = kind == 0   ? 455.0f * (2.0f * u - 1.0f)
                                   : kind == 1 ? (u < 0.5f ? 455.9f : -455.9f)
                                   : kind == 2 ? (u < 0.02f ? 456.0f : 455.0f)
                                   : kind == 3 ? 40000.0f * (2.0f * u - 1.0f)
                                   : kind == 4 ? -0.5f - 300.0f * u
                                               : (u < 0.5f ? 455.0f : -455.0f);
                const bool axis = kind >= 4 && unit(rng) < 0.3f;
                fi.dx.data[i] = axis ? axes[rng() % 10] : gradient(rng);
                fi.dy.data[i] = axis ? axes[rng() % 10] : (kind == 2 ? 0.0f : gradient(rng));
            }
            for (int r = 5; r < height - 5; ++r)
                for (int c = 5; c < width - 5; ++c) {
                    const bool dense = r == 5 || r == height - 6 || kind == 1;
                    const bool edge = c == 5 || c == width - 6;
                    if (dense || edge || unit(rng) < 0.2f) fi.marks[r][c] = static_cast<short>(1 + c);
                }
            if (kind == 5 && width >= 32) {
                // Past the bound only in the top pixel of the patch at
                // (8, 10), only in the bottom pixel of the one at (width - 9, 5).
                fi.image[5][8] = 40000.0f;
                fi.marks[10][8] = 1;
                fi.image[10][width - 9] = -46340.0f;  // its square near the int32 limit
                fi.marks[5][width - 9] = 1;
            }
            describeMarkedCorners(fi);
            std::vector<CornerFeature> features = fi.features;
            for (CornerFeature& f : features)
                for (float& d : f.descriptor)
                    if (std::isnan(d)) d = std::numeric_limits<float>::quiet_NaN();
            digest.add(features);
        }
    EXPECT_EQ(digest.value, 1394622987063375239ULL);
}

TEST(EdgeRoadRecorded, EstimatesBetweenSceneFrames) {
    OutputDigest digest;
    for (int width : {640, 1280}) {
        const int height = width * 9 / 16, level = width == 640 ? 1 : 2;
        const edge_scenes::EdgeSequence s = edge_scenes::render(width, height, 3, 6.0, 1.5);
        std::vector<Canny6EdgeRecord> records(3);
        for (int k = 0; k < 3; ++k) {
            std::vector<uint16_t> samples(s.frames[k].value.size());
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] =
                    static_cast<uint16_t>(0x8000 + std::lround(255.0 * s.frames[k].value[i]));
            buildEdgeRecord6(records[k], width, height, samples.data(), false, level);
        }
        for (int k = 1; k < 3; ++k) {
            RobustEstimator& e = *records[k - 1].estimators[level];
            e.draw = seededDraws(static_cast<uint32_t>(k));
            e.estimate(records[k - 1].featureImages[level]->features,
                       records[k].featureImages[level]->features);
            digest.add(e.matches);
            addMatrix(digest, e.b2a);
            digest.add(e.points0);
            digest.add(e.points1);
            digest.addValue(e.matchCount);
        }
    }
    EXPECT_EQ(digest.value, 12675194101662632160ULL);
}

TEST(EdgeRoadRecorded, JpegDecodesOfEveryLayout) {
    struct Case {
        int width, height, components, lumaH, lumaV;
        bool progressive;
    };
    const Case cases[] = {{640, 480, 3, 2, 2, false}, {641, 479, 3, 2, 2, false},
                          {320, 241, 3, 2, 1, false}, {99, 64, 3, 1, 1, false},
                          {640, 480, 1, 0, 0, false}, {161, 97, 3, 2, 2, true},
                          {1280, 720, 3, 2, 2, false}};
    OutputDigest digest;
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * c.components);
        std::uniform_int_distribution<int> grain(0, 40);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.components; ++k)
                    pixels[(static_cast<size_t>(y) * c.width + x) * c.components + k] =
                        static_cast<uint8_t>((x * (k + 1) + y * (3 - k)) % 200 + grain(rng));
        JpegEncoding how;
        how.components = c.components;
        how.colorSpace = c.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
        how.quality = 80;
        how.lumaH = c.lumaH;
        how.lumaV = c.lumaV;
        how.progressive = c.progressive;
        const std::string jpeg = encode_jpeg(pixels.data(), c.width, c.height, how);
        YuyvImage image;
        std::string error;
        ASSERT_TRUE(decode_jpeg_yuyv(reinterpret_cast<const unsigned char*>(jpeg.data()),
                                     jpeg.size(), image, error))
            << error;
        digest.addValue(image.width);
        digest.addValue(image.height);
        digest.add(image.bytes.get(), 2 * static_cast<size_t>(image.width) * image.height);
    }
    EXPECT_EQ(digest.value, 11325131721324088267ULL);
}

// ccanny7's frame-to-frame fit: level-1 records of scene streams (sideways,
// rolled, 1280 x 720) and of noise and block frames, each record's b2a
// against the next one from estimateTransform, one draw source running on
// through the stream; the next draw after each fit pins the draws taken.
TEST(EdgeRoadRecorded, Canny7FitsBetweenConsecutiveFrames) {
    struct Case {
        int width, height;
        double shift, roll;
    };
    const Case scenes[] = {{320, 240, 6.0, 0.0}, {640, 480, 3.0, 1.5}, {1280, 720, 8.0, -1.0}};
    std::vector<std::vector<std::vector<uint16_t>>> streams;
    std::vector<std::pair<int, int>> sizes;
    for (const Case& c : scenes) {
        const edge_scenes::EdgeSequence s =
            edge_scenes::render(c.width, c.height, 4, c.shift, c.roll);
        streams.emplace_back();
        for (const scene::Frame& f : s.frames) {
            std::vector<uint16_t> samples(f.value.size());
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<uint16_t>(0x8000 + std::lround(255.0 * f.value[i]));
            streams.back().push_back(samples);
        }
        sizes.emplace_back(c.width, c.height);
    }
    for (const char* kind : {"noise", "blocks"}) {
        streams.emplace_back();
        for (unsigned seed = 1; seed <= 3; ++seed)
            streams.back().push_back(frameSamples(kind, 203, 150, seed));
        sizes.emplace_back(203, 150);
    }
    OutputDigest digest;
    DrawSource draws = seededDraws(19);
    for (size_t k = 0; k < streams.size(); ++k) {
        const auto [width, height] = sizes[k];
        std::vector<Canny7EdgeRecord> records(streams[k].size());
        for (size_t f = 0; f < records.size(); ++f)
            buildEdgeRecord7(records[f], width, height, streams[k][f].data(), false);
        for (size_t f = 1; f < records.size(); ++f) {
            RobustEstimator& e = *records[f - 1].estimators[1];
            e.draw = draws;
            e.estimateTransform(records[f - 1].featureImages[1]->features,
                                records[f].featureImages[1]->features);
            draws = e.draw;
            addMatrix(digest, e.b2a);
            DrawSource peek = draws;
            digest.addValue(peek());
        }
    }
    EXPECT_EQ(digest.value, 11227939020080165254ULL);
}
