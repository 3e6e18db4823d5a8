// The camera pictures of the reconstruction: preparation (planes, halving,
// grey image, the two detectors, the frame), the samplers and the cache.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "box_filters.h"
#include "canny.h"
#include "image_preparation.h"
#include "image_samplers.h"
#include "image_store.h"
#include "recon_image_test_support.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::countOf;
using recon_test::paramsWith;
using recon_test::ProjectionKeys;
using recon_test::ReconState;
using recon_test::thrownText;
using recon_test::writePicture;

// The mid-range detector written out: classes from the 13 diamond
// neighbours, marks where the classes left and right of a pixel differ.
Matrix<float> midRangeReference(const Matrix<float>& grey) {
    // Row and column offsets with |dr| + |dc| <= 2. They reach two pixels out, so the loops leave
    // a border of two.
    const int offsets[13][2] = {{0, 0},  {1, 0},   {-1, 0}, {0, 1},  {0, -1}, {1, 1}, {1, -1},
                                {-1, 1}, {-1, -1}, {2, 0},  {-2, 0}, {0, 2},  {0, -2}};
    // Starting from a copy keeps raw grey values in the two-pixel border. At column 2 the
    // comparison below therefore sets a grey value such as 120 against a class of 0 or 1, and
    // nearly always marks the pixel.
    Matrix<float> classes(grey);
    for (int r = 2; r < grey.rows - 2; ++r) {
        for (int c = 2; c < grey.cols - 2; ++c) {
            float lo = grey.at(r, c), hi = lo;
            for (const auto& o : offsets) {
                lo = std::min(lo, grey.at(r + o[0], c + o[1]));
                hi = std::max(hi, grey.at(r + o[0], c + o[1]));
            }
            // The extra 0.25 keeps flat areas in class 0: with lo = hi = 100 the pixel would have
            // to exceed 100.25. With lo = 0 and hi = 10 the limit is 5.25.
            classes.at(r, c) = grey.at(r, c) > (hi + lo) * 0.5f + 0.25f ? 1.0f : 0.0f;
        }
    }
    Matrix<float> out(grey.rows, grey.cols);
    // Only the left and right neighbours are compared, so a boundary running exactly along a row
    // leaves no mark.
    for (int r = 2; r < grey.rows - 2; ++r)
        for (int c = 2; c < grey.cols - 2; ++c)
            out.at(r, c) = classes.at(r, c - 1) != classes.at(r, c + 1) ? 255.0f : 0.0f;
    return out;
}

// A record with hand-made planes of W x H (prepared).
void fillRecord(PreparedImage& record, int W, int H, unsigned char (*value)(int r, int c, int k)) {
    // The plane index k is passed on to value, so a test can tell the planes apart: 0 red, 1
    // green, 2 blue, 3 edges.
    Matrix<unsigned char>* planes[4] = {&record.red, &record.green, &record.blue, &record.edges};
    for (int k = 0; k < 4; ++k) {
        planes[k]->resize(H, W);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) planes[k]->at(r, c) = value(r, c, k);
    }
    // The samplers refuse a record without this flag, so hand-made planes must set it too.
    record.prepared.store(true);
}

// Runs the preparation with its console output captured and hands back its result, 1 on success.
int prepare(PreparedImage& record, const std::string& file, const ImagePreparation& how) {
    int result = 0;
    capturedStdout([&] { result = prepareImage(record, file.c_str(), how); });
    return result;
}

// GoogleTest builds a new fixture, and so a new state, for each test. Tests that read the
// projection keys set the parameter block themselves before calling readImagePreparation.
class ImagePreparationTest : public ::testing::Test {
protected:
    ReconState state{64, 48};
};

TEST_F(ImagePreparationTest, PlanesAreHalvedToTheFrameWidthAndGreyCoversTheOverlap) {
    struct Case {
        const char* name;
        int frameW, frameH, fileW, fileH, planeW, planeH;
    };
    // Width alone decides the halving: 256 goes to 128 and then 64, and 1001 x 750 goes to 500 x
    // 375. A 64 x 80 file already has the frame's width, so its planes keep 80 rows.
    const Case cases[] = {
        {"as wide as the frame", 64, 48, 64, 48, 64, 48},
        {"four times as wide: halved twice", 64, 48, 256, 192, 64, 48},
        {"odd sizes lose their last column and row", 500, 375, 1001, 750, 500, 375},
        {"smaller than the frame", 64, 48, 40, 30, 40, 30},
        {"taller than the frame", 64, 48, 64, 80, 64, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            writePicture(std::string("plane") + std::to_string(c.fileW) + ".jpg", c.fileW, c.fileH,
                         recon_test::checkerboard());
        PreparedImage record(c.frameW, c.frameH);
        ASSERT_EQ(prepare(record, file, ImagePreparation{}), 1);
        EXPECT_EQ(record.fileWidth, c.fileW);
        EXPECT_EQ(record.fileHeight, c.fileH);
        for (const Matrix<unsigned char>* plane :
             {&record.red, &record.green, &record.blue, &record.edges}) {
            EXPECT_EQ(plane->cols, c.planeW);
            EXPECT_EQ(plane->rows, c.planeH);
        }
        const Matrix<float> grey = greyImage(record);
        double outside = 0.0, inside = 0.0;
        // Each grey pixel is added to one of two sums, chosen by whether it lies in the frame. In
        // the 64 x 80 case rows 48 to 79 go to outside, which must stay exactly 0.
        for (int r = 0; r < grey.rows; ++r)
            for (int col = 0; col < grey.cols; ++col)
                (r < c.frameH && col < c.frameW ? inside : outside) += grey.at(r, col);
        EXPECT_EQ(outside, 0.0) << "rows beyond the frame stay 0";
        EXPECT_GT(inside, 0.0);
    }
}

TEST_F(ImagePreparationTest, TheTopRowOfTheFileEndsInTheLastPlaneRow) {
    // File rows count from the top and plane rows from the bottom, so the red upper half must show
    // up in row 47. The limits are loose because JPEG does not keep exact values.
    const std::string file = writePicture("halves.jpg", 64, 48, [](int, int row, uint8_t rgb[3]) {
        rgb[0] = row < 24 ? 250 : 5;
        rgb[1] = rgb[2] = row < 24 ? 0 : 5;
    });
    PreparedImage record(64, 48);
    ASSERT_EQ(prepare(record, file, ImagePreparation{}), 1);
    EXPECT_GT(record.red.at(47, 10), 240);
    EXPECT_LT(record.green.at(47, 10), 15);
    EXPECT_LT(record.red.at(0, 10), 15);
}

TEST_F(ImagePreparationTest, GreyValuesOfPureColours) {
    struct Case {
        const char* name;
        unsigned char r, g, b;
        float grey;
    };
    // The expected values follow 16 + 0.257 r + 0.504 g + 0.098 b. Red gives 16 + 65.535 = 81.535,
    // and white gives 16 + 0.859 * 255 = 235.045.
    const Case cases[] = {{"red", 255, 0, 0, 81.535f},
                          {"green", 0, 255, 0, 144.52f},
                          {"white", 255, 255, 255, 235.045f},
                          {"black", 0, 0, 0, 16.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedImage record(4, 4);
        record.red.resize(4, 4);
        record.green.resize(4, 4);
        record.blue.resize(4, 4);
        // Assigning one number fills the whole plane, so the pixel read below could be any other.
        record.red = c.r;
        record.green = c.g;
        record.blue = c.b;
        EXPECT_FLOAT_EQ(greyImage(record).at(2, 3), c.grey);
    }
}

TEST_F(ImagePreparationTest, HalvingRoundsTheMeanHalfUp) {
    Matrix<unsigned char> plane(3, 5);
    // The row of 7s and the column of 9s are the odd leftovers. If either were averaged in, the
    // two means below would change.
    const unsigned char values[3][5] = {{1, 2, 1, 1, 9}, {2, 2, 1, 2, 9}, {7, 7, 7, 7, 7}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) plane.at(r, c) = values[r][c];
    halvePlane(plane);
    ASSERT_EQ(plane.rows, 1);
    ASSERT_EQ(plane.cols, 2);
    EXPECT_EQ(plane.at(0, 0), 2) << "7 / 4 = 1.75";
    EXPECT_EQ(plane.at(0, 1), 1) << "5 / 4 = 1.25";
    // The sum is 6 and the mean 1.5, the tie that separates rounding half up from cutting off,
    // which would give 1.
    Matrix<unsigned char> half(2, 2);
    half.at(0, 0) = 1;
    half.at(0, 1) = 2;
    half.at(1, 0) = 1;
    half.at(1, 1) = 2;
    halvePlane(half);
    EXPECT_EQ(half.at(0, 0), 2) << "1.5 rounds up";
}

TEST_F(ImagePreparationTest, KeysChooseTheSmoothingAndTheDetector) {
    struct Case {
        const char* name;
        ProjectionKeys keys;
        int passes;
        bool midRange;
        float low, high;
    };
    // The keys are listed as lowPass, edgeLow, edgeHigh, edgeOrder. A negative lowPass still means
    // one pass, and Canny limits given in the wrong order are swapped, so 40 and 20 must act as 20
    // and 40.
    const Case cases[] = {
        {"lowPass -2 smooths once", {-2, 0.5f, 30.0f, 3}, 1, true, 0, 0},
        {"lowPass 0 does not smooth", {0, 0.5f, 30.0f, 3}, 0, true, 0, 0},
        {"edgeLow 0.5 is mid-range whatever edgeHigh is", {1, 0.5f, 1000.0f, 5}, 1, true, 0, 0},
        {"edgeLow 40, edgeHigh 20 is Canny 20 .. 40", {1, 40.0f, 20.0f, 3}, 1, false, 20, 40},
        {"Canny of aperture 5", {2, 60.0f, 200.0f, 5}, 2, false, 60, 200},
    };
    // The disc gives a strong closed edge, while the slow ramps in green and blue give the
    // detectors weak slopes to judge.
    const std::string file = writePicture("keys.jpg", 64, 48, [](int c, int row, uint8_t rgb[3]) {
        const bool disc = (c - 30) * (c - 30) + (row - 20) * (row - 20) < 150;
        rgb[0] = disc ? 200 : 40;
        rgb[1] = static_cast<uint8_t>(40 + 2 * c);
        rgb[2] = static_cast<uint8_t>(60 + row);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parameters must be in place before readImagePreparation, which takes its values from
        // them.
        setReconParams(paramsWith(c.keys));
        const ImagePreparation how = readImagePreparation();
        EXPECT_EQ(how.lowPassCount, c.passes);
        PreparedImage record(64, 48);
        ASSERT_EQ(prepare(record, file, how), 1);

        // The expected edges are rebuilt from the record's own planes, in the order grey,
        // smoothing, detector. JPEG losses thus affect both sides alike.
        Matrix<float> grey = greyImage(record);
        for (int i = 0; i < c.passes; ++i) lowPass(grey, 3);
        Matrix<float> expected(grey.rows, grey.cols);
        if (c.midRange) {
            // The mid-range result is checked against the version written out above, not against
            // midRangeEdges itself.
            expected = midRangeReference(grey);
        } else {
            Canny(grey, expected, c.low, c.high, c.keys.edgeOrder);
        }
        int marks = 0, differences = 0;
        for (int r = 0; r < 48; ++r) {
            for (int col = 0; col < 64; ++col) {
                // Rows 0 to 2 and 45 to 47 and columns 0 to 2 and 61 to 63 form the frame, where
                // no mark is expected whatever the detector found.
                const bool frame = r < 3 || r >= 45 || col < 3 || col >= 61;
                const int want = !frame && expected.at(r, col) != 0.0f ? 255 : 0;
                marks += want != 0;
                differences += record.edges.at(r, col) != want;
            }
        }
        // Two empty edge images would also agree, so a minimum of expected marks keeps the
        // comparison meaningful.
        EXPECT_GT(marks, 20);
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(ImagePreparationTest, TheDetectorsMarksInTheThreePixelFrameAreCleared) {
    const std::string file = writePicture("frame.jpg", 64, 48, recon_test::checkerboard(5));
    PreparedImage record(64, 48);
    ASSERT_EQ(prepare(record, file, ImagePreparation{}), 1);
    // The detector is run again by hand, with one smoothing pass, to get the marks as they were
    // before the frame was cleared.
    Matrix<float> grey = greyImage(record);
    lowPass(grey, 3);
    Matrix<float> raw;
    midRangeEdges(grey, raw);
    int rawInFrame = 0, kept = 0;
    for (int r = 0; r < 48; ++r) {
        for (int c = 0; c < 64; ++c) {
            if (r < 3 || r >= 45 || c < 3 || c >= 61) {
                rawInFrame += raw.at(r, c) != 0.0f;
                EXPECT_EQ(record.edges.at(r, c), 0) << r << ", " << c;
            } else {
                kept += record.edges.at(r, c) != 0;
            }
        }
    }
    // Those two columns lie inside the three-pixel frame and offer up to 88 marks over rows 2 to
    // 45. Finding more than 40 proves that there was something to clear.
    EXPECT_GT(rawInFrame, 40) << "columns 2 and cols - 3 are nearly always marked";
    EXPECT_GT(kept, 100);
}

TEST_F(ImagePreparationTest, ProjectionKeysAreRefusedByName) {
    ProjectionKeys bad;
    // An even aperture is refused, and the message must name the key, its value and the allowed
    // ones.
    bad.edgeOrder = 4;
    setReconParams(paramsWith(bad));
    EXPECT_EQ(thrownText([] { readImagePreparation(); }), "[edgeOrder] is 4, it must be 3, 5 or 7");
    // This starts from a fresh block, so the bad edgeOrder above cannot be the reason for the
    // second error.
    psv params = scene::reconParamsBlock();
    params["recon"]["projection"].remove("edgeHigh", true);
    setReconParams(params);
    EXPECT_EQ(thrownText([] { readImagePreparation(); }), "[edgeHigh] not found");
}

// Ten per row, one per column and one per plane. In a 20 x 10 record the largest value is 90 + 19
// + 3 = 112, so the byte never wraps there.
unsigned char ramp(int r, int c, int k) { return static_cast<unsigned char>(10 * r + c + k); }

TEST_F(ImagePreparationTest, SamplersClampToTheirRange) {
    PreparedImage record(20, 10);
    fillRecord(record, 20, 10, ramp);
    struct Case {
        const char* name;
        Point2f p;
        int row, col;
    };
    // The colour sampler stops three short of the size: column 20 - 3 = 17 and row 10 - 3 = 7. In
    // the third case 10.49 rounds to 10 and 3.5 to 4.
    const Case cases[] = {{"before the first pixel", {-5.0f, -5.0f}, 0, 0},
                          {"the last pixel", {19.0f, 9.0f}, 7, 17},
                          {"rounded half up", {10.49f, 3.5f}, 4, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double rgb[3] = {-1, -1, -1};
        ASSERT_EQ(sampleColor(record, c.p, rgb), 1);
        EXPECT_EQ(rgb[0], ramp(c.row, c.col, 0));
        EXPECT_EQ(rgb[1], ramp(c.row, c.col, 1));
        EXPECT_EQ(rgb[2], ramp(c.row, c.col, 2));
    }
    // The ramp is linear, so the bilinear samples are exact inside the clamp,
    // and the edge sampler extrapolates it beyond.
    double rgb[3];
    ASSERT_EQ(sampleColorBilinear(record, Point2f{6.25f, 3.5f}, rgb), 1);
    EXPECT_NEAR(rgb[0], 10 * 3.5 + 6.25, 1e-5);
    EXPECT_NEAR(rgb[2], 10 * 3.5 + 6.25 + 2, 1e-5);
    // The edge plane is k = 3, so the ramp continued to (19, 9) is 112, and at x = -1.5, y = 2 it
    // is 21.5. A sampler that merely clamped would miss both.
    EXPECT_NEAR(sampleEdge(record, Point2f{19.0f, 9.0f}), 10 * 9 + 19 + 3, 1e-4);
    EXPECT_NEAR(sampleEdge(record, Point2f{-1.5f, 2.0f}), 10 * 2 - 1.5 + 3, 1e-4);

    // A record that was never prepared yields 0 and leaves the caller's colour as it was.
    PreparedImage unprepared(20, 10);
    double untouched[3] = {7, 7, 7};
    EXPECT_EQ(sampleColor(unprepared, Point2f{1, 1}, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(sampleEdge(unprepared, Point2f{1, 1}), 0.0f);
}

TEST_F(ImagePreparationTest, TinyPlanesAreSampledInside) {
    PreparedImage record(1, 1);
    // One column and two rows: size minus three is negative here, so the upper limit must not pull
    // the index below 0.
    fillRecord(record, 1, 2, ramp);
    double rgb[3];
    EXPECT_EQ(sampleColor(record, Point2f{5, 5}, rgb), 1);
    EXPECT_EQ(rgb[0], ramp(0, 0, 0));
    // The column has no right neighbour, so the blend may use just the values 0 and 10 of its two
    // rows.
    EXPECT_EQ(sampleColorBilinear(record, Point2f{0.5f, 0.5f}, rgb), 1);
    EXPECT_NEAR(rgb[0], 5.0, 1e-6) << "rows 0 and 1 of the one column";
    // Far points and NaN stay inside the plane (extrapolated, not read beyond).
    sampleEdge(record, Point2f{NAN, 1e30f});
    // NaN fails every ordered comparison and can slip through a clamp, and converting it or 1e30
    // to int is undefined. The colour values are not checked, just that the call succeeds.
    EXPECT_EQ(sampleColor(record, Point2f{-1e30f, NAN}, rgb), 1);
}

// The store is handed out by reference and released in TearDown, so a test must not keep the
// reference beyond its own body.
class ImageCacheTest : public ::testing::Test {
protected:
    ReconState state{64, 48};

    // A store of `count` pictures (written once per test) for 64 x 48 frames.
    imageStore& storeOf(int count) {
        // The square size grows with the index, so the pictures differ from one another.
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k)
            names.push_back(writePicture("cache" + std::to_string(k) + ".jpg", 64, 48,
                                         recon_test::checkerboard(4 + k)));
        return makeImageStore(names, 64, 48);
    }
    void TearDown() override { releaseImageStore(); }
};

TEST_F(ImageCacheTest, TrimDropsTheOldestRecordsBeyondTheLimit) {
    struct Case {
        const char* name;
        int loaded;
        bool setKey;
        int key;
        int kept;
    };
    // The columns are pictures loaded, whether imagesInCache is declared, its value, and the
    // records left. Values below 8 are raised to 8, and a missing key means 10.
    const Case cases[] = {{"3 counts as 8", 12, true, 3, 8},
                          {"missing keeps 10", 12, false, 0, 10},
                          {"12 keeps 12", 14, true, 12, 12},
                          {"within the limit nothing goes", 6, true, 8, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = scene::reconParamsBlock();
        // With setKey false the key stays undeclared, which is a different case from declaring 0.
        if (c.setKey) params.declare("imagesInCache", c.key, true);
        setReconParams(params);
        imageStore& store = storeOf(c.loaded);
        double rgb[3];
        capturedStdout([&] {
            // Fetching in index order makes load order equal index order. Loading does not trim by
            // itself, so more records than the limit can be present until the call below.
            for (int k = 0; k < c.loaded; ++k) EXPECT_EQ(fetchColor(store, k, {5, 5}, rgb), 1);
            // Use does not count: the oldest made go first.
            EXPECT_EQ(fetchColor(store, 0, {5, 5}, rgb), 1);
        });
        store.trimImageCache();
        std::vector<int> expected;
        // With 12 loaded and 8 kept, the survivors are 4 to 11. Picture 0 is gone although it was
        // used last.
        for (int k = c.loaded - c.kept; k < c.loaded; ++k) expected.push_back(k);
        EXPECT_EQ(store.loadOrder(), expected);
        // The slots must agree with the load order: a dropped picture's slot is empty, a kept
        // one's is not.
        for (int k = 0; k < c.loaded; ++k)
            EXPECT_EQ(store.slot(k) != nullptr, k >= c.loaded - c.kept) << k;
    }
    psv params = scene::reconParamsBlock();
    // A string where a number is expected must fall back to the default instead of failing.
    params.declare("imagesInCache", std::string("many"), true);
    setReconParams(params);
    imageStore& store = storeOf(12);
    capturedStdout([&] {
        double rgb[3];
        for (int k = 0; k < 12; ++k) fetchColor(store, k, {5, 5}, rgb);
    });
    store.trimImageCache();
    EXPECT_EQ(store.loadOrder().size(), 10u) << "a key of another type keeps 10";
}

TEST_F(ImageCacheTest, APresentPictureIsNotPreparedAgainAndATrimmedOneIs) {
    setReconParams(scene::reconParamsBlock());
    imageStore& store = storeOf(9);
    double rgb[3];
    // Each attempt to prepare a picture prints one " name", so counting it shows whether the file
    // was read or the cached record used.
    EXPECT_EQ(countOf(capturedStdout([&] { fetchColor(store, 4, {5, 5}, rgb); }), " name"), 1);
    EXPECT_EQ(countOf(capturedStdout([&] { fetchColor(store, 4, {9, 9}, rgb); }), " name"), 0);
    // The reset empties the slots and the load order alike; otherwise picture 4 would be listed
    // twice at the end.
    store.resetImageCache(9);
    EXPECT_EQ(store.slot(4), nullptr);
    EXPECT_EQ(countOf(capturedStdout([&] { fetchColor(store, 4, {5, 5}, rgb); }), " name"), 1);
    EXPECT_EQ(store.loadOrder(), std::vector<int>{4});
}

TEST_F(ImageCacheTest, AMissingFileIsReadTwiceThenOncePerFetch) {
    setReconParams(scene::reconParamsBlock());
    imageStore& store = makeImageStore({testing::TempDir() + "missing.jpg"}, 64, 48);
    // Error output is captured over the whole test so that the attempts to open the file can be
    // counted at the end.
    testing::internal::CaptureStderr();
    double rgb[3] = {1, 2, 3};
    int result = -1;
    const std::string first = capturedStdout([&] { result = fetchColor(store, 0, {5, 5}, rgb); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countOf(first, " name"), 2);
    // A failed fetch leaves the caller's colour untouched.
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(rgb[2], 3);
    const std::string second = capturedStdout([&] { result = fetchColor(store, 0, {5, 5}, rgb); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countOf(second, " name"), 1);
    ASSERT_NE(store.slot(0), nullptr) << "the unprepared record stays and counts";
    EXPECT_FALSE(store.slot(0)->isPrepared());
    EXPECT_EQ(store.loadOrder(), std::vector<int>{0});
    // The edge sampler signals failure by the value 0, which also stands for no edge. This fetch
    // makes one more attempt.
    capturedStdout([&] { EXPECT_EQ(fetchEdge(store, 0, {5, 5}), 0); });
    EXPECT_EQ(store.preparedImage(7), nullptr) << "an index beyond the names";
    // Two attempts in the first fetch, one in the second and one for the edge make 4. The index
    // beyond the names adds none.
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "can't open"), 4);
}

TEST_F(ImageCacheTest, ACutJpegGivesZero) {
    setReconParams(scene::reconParamsBlock());
    const std::string whole = writePicture("whole.jpg", 64, 48, recon_test::checkerboard());
    std::ifstream in(whole, std::ios::binary);
    // Stream buffer iterators copy the raw bytes without skipping white space. The extra
    // parentheses keep the line from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = testing::TempDir() + "cut.jpg";
    // The unnamed stream closes at the end of the statement, so the half file is complete on disk
    // before the store reads it.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The intact picture follows the cut one, to show that a failed decode does not spoil the next
    // fetch.
    imageStore& store = makeImageStore({cut, whole}, 64, 48);
    double rgb[3];
    int cutResult = -1, wholeResult = -1;
    testing::internal::CaptureStderr();
    capturedStdout([&] {
        cutResult = fetchColor(store, 0, {5, 5}, rgb);
        wholeResult = fetchColor(store, 1, {5, 5}, rgb);
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cutResult, 0);
    EXPECT_EQ(wholeResult, 1);
}

TEST_F(ImageCacheTest, NotesEachUnreadablePictureOnce) {
    setReconParams(scene::reconParamsBlock());
    const std::string whole = writePicture("noted.jpg", 64, 48, recon_test::checkerboard());
    const std::string missing = testing::TempDir() + "noted_missing.jpg";
    // Indexes 0 and 2 share one path but are separate entries, so both have to be reported.
    imageStore& store = makeImageStore({missing, whole, missing}, 64, 48);
    double rgb[3];
    testing::internal::CaptureStderr();
    capturedStdout([&] {
        for (int index : {2, 1, 0, 2}) fetchColor(store, index, {5, 5}, rgb);
    });
    // The fetch order was 2, 1, 0, 2, yet the list comes back ascending and names 2 once.
    EXPECT_EQ(store.takeUnreadable(), (std::vector<int>{0, 2}));
    // Picture 0 fails again here, but it was already handed out by the call above and must not be
    // noted anew.
    capturedStdout([&] { fetchColor(store, 0, {5, 5}, rgb); });
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.takeUnreadable().empty()) << "a picture is reported once";
}

}  // namespace
