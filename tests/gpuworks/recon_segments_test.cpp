// Segment initialisation (finalizeRead): the track filter, the slice map,
// the starting slice, the camera step and the tables of the run.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::makeRecord;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

// Tracks over `images` images: `count` tracks over images first .. first +
// length - 1, each moving 3 pixels per image.
struct SpanGroup {
    // Tracks of one group run over the same images and differ in their number and in their y.
    int count;
    int first;
    int length;
};

// Feeds the state one record per image, including images in which no track is seen, so the number
// of frames always equals `images`.
void addSpanTracks(reconData& r, int images, const std::vector<SpanGroup>& groups) {
    for (int image = 0; image < images; ++image) {
        std::vector<recon_test::RecordPoint> points;
        int hash = 0;
        for (const SpanGroup& g : groups) {
            // The hash is advanced for absent tracks too, since `continue` still runs the loop's
            // increments. A track therefore keeps one number through all its images, and numbers
            // run on from group to group.
            for (int j = 0; j < g.count; ++j, ++hash) {
                const int k = image - g.first;
                if (k < 0 || k >= g.length) continue;
                // The last observation of a track carries 1 and the earlier ones 2. The y of 100 +
                // hash keeps the tracks apart, while x grows by 3 pixels with each image.
                points.push_back(
                    {hash, 10.0f + 3.0f * k, 100.0f + hash, k == g.length - 1 ? 1 : 2});
            }
        }
        r.addFrame(makeRecord(points));
    }
}

// The value printed before the first line ending in `tag`.
std::string firstValue(const std::string& out, const std::string& tag) {
    // Scans line by line for a line that ends in the tag and returns the text in front of it
    // without leading blanks: "  10 midLen" with the tag " midLen" gives "10".
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The line must be longer than the tag, which keeps the subtraction from wrapping and
        // leaves room for a value.
        if (line.size() > tag.size() &&
            line.compare(line.size() - tag.size(), tag.size(), tag) == 0) {
            const size_t start = line.find_first_not_of(' ');
            return line.substr(start, line.size() - tag.size() - start);
        }
    }
    // A line that was not printed gives an empty text, so a comparison with an expected value
    // fails.
    return "";
}

// One set of settings and tracks with the map expected from it. midLen is held as text because it
// is compared with the printed line.
struct SegmentCase {
    const char* name;
    std::function<void(psv&)> settings;
    int images;
    std::vector<SpanGroup> tracks;
    std::vector<int32_t> starts, lengths;
    int sInd;
    int camsInc;
    const char* midLen;
};

TEST(SegmentMap, SlicesAsThePartComputesThem) {
    // Makes a function that writes the given int and float keys. The lists are copied into vectors
    // first, because the arrays behind an initializer_list end with the call while the returned
    // function is run later, in the loop over the cases.
    auto set = [](std::initializer_list<std::pair<const char*, int>> ints,
                  std::initializer_list<std::pair<const char*, float>> floats) {
        std::vector<std::pair<const char*, int>> i(ints);
        std::vector<std::pair<const char*, float>> f(floats);
        return [i, f](psv& p) {
            for (const auto& [key, value] : i) reconKey(p, "initSeg", key).rInt() = value;
            for (const auto& [key, value] : f) reconKey(p, "initSeg", key).rFloat() = value;
        };
    };
    // With a forced length L the starts advance by 2L / 3 + 1 in whole numbers and stay below
    // images - 1 - L. For L = 3 over 12 images the step is 3 and the limit 8, which gives 0, 3, 6.
    // The printed midLen is the mean length without the first and last slice: for decay 0.2 the
    // nine inner lengths add up to 31, so 3.44444.
    const std::vector<SegmentCase> cases = {
        // Step 2 x 10 / 3 + 1 = 7; 35 is not below 40 - 1 - 10.
        {"forced length 10 over 40 images",
         set({{"forceSegSize", 10}}, {}),
         40,
         {{40, 0, 40}},
         {0, 7, 14, 21, 28},
         {10, 10, 10, 10, 10},
         1,
         1,
         "10"},
        {"forced length 3 gives midLen 3",
         set({{"forceSegSize", 3}}, {}),
         12,
         {{40, 0, 12}},
         {0, 3, 6},
         {3, 3, 3},
         1,
         1,
         "3"},
        // One segment reaches the end: slices (0, 20) and (9, 20), made three.
        {"grown over tracks of the whole run",
         set({{"commPointsMin", 10}}, {}),
         30,
         {{40, 0, 30}},
         {0, 4, 9},
         {20, 20, 20},
         1,
         1,
         "20"},
        // (0 5) (2 5) (4 3) (5 3) (6 2) (7 2) (8 2) (9 2) (10 2) (11 10) (19 10):
        // the longest is (11 10), the slice before it is below half of it.
        {"grown, staggered tracks, decay 0.5",
         set({{"commPointsMin", 10}}, {{"commDecay", 0.5f}}),
         30,
         {{30, 0, 10}, {30, 0, 30}},
         {11, 15, 19},
         {10, 10, 10},
         1,
         1,
         "10"},
        {"grown, staggered tracks, decay 0.2",
         set({{"commPointsMin", 10}}, {{"commDecay", 0.2f}}),
         30,
         {{30, 0, 10}, {30, 0, 30}},
         {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 19},
         {5, 5, 3, 3, 2, 2, 2, 2, 2, 10, 10},
         9,
         1,
         "3.44444"},
        // midLen 250 > 100: step int(2.5 + 0.5) = 3; the last length loses 4,
        // then starts and lengths go down to multiples of 3.
        {"camera step from a long slice",
         set({{"forceSegSize", 250}, {"camsInc", 0}}, {}),
         600,
         {{20, 0, 600}},
         {0, 165, 333},
         {249, 249, 246},
         1,
         3,
         "250"},
        {"midLen 149 keeps step 1",
         set({{"forceSegSize", 149}, {"camsInc", 0}}, {}),
         400,
         {{20, 0, 400}},
         {0, 100, 200},
         {149, 149, 149},
         1,
         1,
         "149"},
        {"midLen 100 keeps step 1",
         set({{"forceSegSize", 100}, {"camsInc", 0}}, {}),
         300,
         {{20, 0, 300}},
         {0, 67, 134},
         {100, 100, 100},
         1,
         1,
         "100"},
        // A configured step of 3: (0 12) (9 12) made three, (0 4 9); the last
        // length loses 4, 8 -> 6, and the start 4 goes down to 3.
        {"configured step 3",
         set({{"forceSegSize", 12}, {"camsInc", 3}}, {}),
         30,
         {{20, 0, 30}},
         {0, 3, 9},
         {12, 12, 6},
         1,
         3,
         "12"},
        // (0 3 6) of length 8 -> 6 6 and the last 4 -> 3, one camera: dropped.
        {"a slice of one camera is dropped",
         set({{"forceSegSize", 8}, {"camsInc", 3}}, {}),
         20,
         {{20, 0, 20}},
         {0, 3},
         {6, 6},
         1,
         3,
         "8"},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = scene::reconParamsBlock();
        c.settings(params);
        ReconState s(640, 480, params);
        reconData& r = s.state();
        addSpanTracks(r, c.images, c.tracks);
        std::string error;
        // The error is caught inside the capture, so the printed text is still available when
        // finalizeRead throws.
        const std::string out =
            capturedStdout([&] { error = thrownText([&] { r.finalizeRead(); }); });
        ASSERT_EQ(error, "") << out;
        EXPECT_EQ(r.mapStart, c.starts);
        EXPECT_EQ(r.mapLen, c.lengths);
        EXPECT_EQ(r.sInd, c.sInd);
        EXPECT_EQ(r.camsInc, c.camsInc);
        // The printed midLen is the value before the lengths are cut to the camera step: the case
        // with a step of 3 prints 250 while its slices hold 249.
        EXPECT_EQ(firstValue(out, " midLen"), c.midLen);
        EXPECT_EQ(firstValue(out, " iDec"), std::to_string(c.camsInc));
        // The message must appear in the one case that drops a slice and be absent from the
        // others, so the comparison works in both directions.
        EXPECT_EQ(out.find("slice of fewer than two cameras dropped") != std::string::npos,
                  std::string(c.name) == "a slice of one camera is dropped");
    }
}

// Follows how far the first segment may grow. The limit from maxCamNum acts only while it is below
// the histogram's own bound: 1000 stops the growth at 1000, whereas 2500 and the 4000 used for -1
// both end at 2000.
TEST(SegmentMap, GrowthAndItsLimits) {
    struct Case {
        const char* name;
        int maxCamNum;
        int commPointsMin;
        const char* firstLastCam;
        const char* error;
    };
    // 2100 images; the tracks cover images 0 .. 1998 and 1000 .. 2099.
    const Case cases[] = {
        {"maxCamNum -1 is 4000, bounded by the histogram", -1, 10, "2000", ""},
        {"maxCamNum 2500 as well", 2500, 10, "2000", ""},
        {"maxCamNum 1000", 1000, 10, "1000", ""},
        // need > count: one camera, slice length 2 everywhere, midLen 2.
        {"need above the count", -1, 100, "1", "too short midlen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = scene::reconParamsBlock();
        reconKey(params, "initSeg", "maxCamNum").rInt() = c.maxCamNum;
        // At most 40 tracks exist, 20 in each group, so a need of 100 common points cannot be met
        // and the growth stops at once.
        reconKey(params, "initSeg", "commPointsMin").rInt() = c.commPointsMin;
        ReconState s(640, 480, params);
        addSpanTracks(s.state(), 2100, {{20, 0, 1999}, {20, 1000, 1100}});
        std::string error;
        const std::string out =
            capturedStdout([&] { error = thrownText([&] { s.state().finalizeRead(); }); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(firstValue(out, " lastCam"), c.firstLastCam);
        // An expected error that is an empty text begins with the terminating zero, so this block
        // runs only for the failing case. There the map is printed with a start at each image and
        // a length of 2, which is too short to go on with.
        if (*c.error) {
            EXPECT_NE(out.find("\n0 2\n1 2\n"), std::string::npos);
        }
    }
}

// A track has to pass both tests: more than five observations, and a movement above rejectDist. Of
// the five tracks only numbers 2 and 4 pass, and they must come out as 0 and 1, without gaps.
TEST(SegmentMap, TrackFilterKeepsLongMovingTracksRenumbered) {
    psv params = scene::reconParamsBlock();
    // A forced length of 3 gives a valid map from these few short tracks, so the run gets past the
    // segments and the tables can be checked.
    reconKey(params, "initSeg", "forceSegSize").rInt() = 3;
    reconKey(params, "initSeg", "rejectDist").rFloat() = 5.0f;
    ReconState s(640, 480, params);
    reconData& r = s.state();
    // Tracks: 5 observations moving far; 6 moving exactly 5 px; 6 moving 5.5 px;
    // 7 not moving; 8 moving far.
    const float steps[] = {10.0f, 1.0f, 1.1f, 0.0f, 10.0f};
    // A track of n observations moves n - 1 steps: 6 observations at 1.0 px make exactly 5 px,
    // which is not above the limit, and at 1.1 px they make 5.5 px. The track of 5 moves 40 px and
    // still falls, for its length alone.
    const int lengths[] = {5, 6, 6, 7, 8};
    for (int image = 0; image < 10; ++image) {
        std::vector<recon_test::RecordPoint> points;
        for (int t = 0; t < 5; ++t) {
            if (image >= lengths[t]) continue;
            points.push_back(
                {t, 100.0f + steps[t] * image, 50.0f, image == lengths[t] - 1 ? 1 : 2});
        }
        r.addFrame(makeRecord(points));
    }
    const std::string out = capturedStdout([&] { r.finalizeRead(); });
    ASSERT_EQ(r.vtable.size(), 2u);
    // The lengths 6 and 8 show which tracks were kept, since the other track of 6 moves too
    // little.
    EXPECT_EQ(r.vtable[0].size(), 6u);
    EXPECT_EQ(r.vtable[1].size(), 8u);
    // The number inside the observations must be rewritten as well; this track came in as 4.
    EXPECT_EQ(r.vtable[1][7].track, 1);
    EXPECT_EQ(r.trackId, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(r.firstImage, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(firstValue(out, " bestLen"), "8");
    // Views count from 0, so the longest track of 8 observations ends at view 7.
    EXPECT_EQ(firstValue(out, " maxView"), "7");
    EXPECT_EQ(firstValue(out, " minView"), "0");
    // Tables of the run.
    EXPECT_EQ(r.bigCamTable.size(), 10u);
    EXPECT_EQ(r.sets.size(), 10u);
    EXPECT_EQ(r.bigPointTable.size(), 2u);
    // No point has a position yet: the coordinate holds its starting value of 1e12 and the slice
    // index is -1.
    EXPECT_EQ(r.bigPointTable[1].x, 1e12);
    EXPECT_EQ(r.pointSlice, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(r.bigPointTableIsNCort, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(r.pointColor[0].y, 255.0);
    // The checks after this one go through the pointer, so the test has to stop here if it is
    // null.
    ASSERT_NE(r.current, nullptr);
    EXPECT_EQ(r.current->scale, 1.0);
    EXPECT_EQ(r.current->fov, 53.0);
    EXPECT_EQ(r.current->toNext.rows, 4);
    EXPECT_TRUE(r.current->cid.empty());
}

// Each case changes one setting or the tracks of a valid setup of 30 images and expects the exact
// text, an empty one meaning success. Refused settings name their key, while a map without usable
// slices ends in "too short midlen".
TEST(SegmentMap, RefusalsAndFailures) {
    struct Case {
        const char* name;
        std::function<void(psv&)> edit;
        std::vector<SpanGroup> tracks;
        const char* error;
    };
    // Tracks of 5 images fall to the filter, and tracks that begin at image 3 leave the first
    // start, image 0, without any. A forced length of 2 gives a midLen below the 3 that still
    // passes. A forced length of 29 leaves no slice at all, since start 0 is not below 30 - 1 - 29
    // = 0.
    const std::vector<Case> cases = {
        {"forceSegSize below -1",
         [](psv& p) { reconKey(p, "initSeg", "forceSegSize").rInt() = -2; },
         {{40, 0, 30}},
         "[forceSegSize] below -1"},
        {"camsInc missing",
         [](psv& p) { p["recon"]["initSeg"].remove("camsInc", true); },
         {{40, 0, 30}},
         "[camsInc] not found"},
        {"rejectDist given as Int",
         [](psv& p) {
             // The key is declared again with an int to change its type; setting it in place would
             // keep it a float.
             p["recon"]["initSeg"].remove("rejectDist", true);
             p["recon"]["initSeg"].declare("rejectDist", 5, true);
         },
         {{40, 0, 30}},
         "[rejectDist] must be Float"},
        {"no initSeg block",
         [](psv& p) { p["recon"].remove("initSeg", true); },
         {{40, 0, 30}},
         "[initSeg] not found"},
        {"commDecay may be left out",
         [](psv& p) { p["recon"]["initSeg"].remove("commDecay", true); },
         {{40, 0, 30}},
         ""},
        {"no track left",
         [](psv&) {},
         {{40, 0, 5}},
         "finalizeRead: no track left for the segments"},
        {"no track at the first start",
         [](psv&) {},
         {{40, 3, 27}},
         "finalizeRead: no track reaches segment start 0"},
        {"decay above 1 keeps no slice",
         [](psv& p) { reconKey(p, "initSeg", "commDecay").rFloat() = 1.5f; },
         {{40, 0, 30}},
         "too short midlen"},
        {"forced length of 2",
         [](psv& p) { reconKey(p, "initSeg", "forceSegSize").rInt() = 2; },
         {{40, 0, 30}},
         "too short midlen"},
        {"forced length beyond the run",
         [](psv& p) { reconKey(p, "initSeg", "forceSegSize").rInt() = 29; },
         {{40, 0, 30}},
         "too short midlen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = scene::reconParamsBlock();
        // Set before the case's own edit, because one of the edits removes the whole initSeg block
        // and this key would then no longer be there.
        reconKey(params, "initSeg", "commPointsMin").rInt() = 10;
        c.edit(params);
        ReconState s(640, 480, params);
        addSpanTracks(s.state(), 30, c.tracks);
        std::string error;
        capturedStdout([&] { error = thrownText([&] { s.state().finalizeRead(); }); });
        EXPECT_EQ(error, c.error);
    }
}

// Uses tracks of a rendered path instead of regular spans, so the exact map is not known
// beforehand; the test checks the rules that it has to keep.
TEST(SegmentMap, SceneTracksMakeSlicesAroundTheLongest) {
    ReconState s;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(2);
    scene::CameraPath path;
    path.velocity = scene::Vec{0.02, 0.01, 0.0};
    const scene::SceneSequence sequence =
        scene::viewSequence(world, scene::coreIntrinsics(640, 480, 45.0), path, 90);
    const scene::SceneTracks tracks = scene::makeSceneTracks(world, sequence, 45.0, {});
    reconData& r = s.state();
    recon_test::addSceneRecords(r, tracks);
    const std::string out = capturedStdout([&] { r.finalizeRead(); });
    const size_t n = r.mapStart.size();
    // Three slices are needed for the mean below, which divides by n - 2.
    ASSERT_GE(n, 3u) << out;
    double inner = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // Each slice lies within the 90 images and has at least two cameras, and the starts rise
        // strictly, so no two slices begin at the same image.
        EXPECT_GE(r.mapStart[i], 0);
        EXPECT_LE(r.mapStart[i] + r.mapLen[i], 90);
        EXPECT_GE(r.mapLen[i], 2);
        // The first and last slices are left out, as they are in the printed midLen.
        if (i > 0 && i + 1 < n) inner += r.mapLen[i];
        if (i > 0) {
            EXPECT_GT(r.mapStart[i], r.mapStart[i - 1]);
        }
    }
    // The mean is written through a stream with default formatting, so it is rounded to the same
    // digits as the printed value and can be compared as text.
    std::ostringstream midLen;
    midLen << inner / (n - 2);
    EXPECT_EQ(firstValue(out, " midLen"), midLen.str());
    // The starting slice is the longest of the inner ones. The first and last are not compared, as
    // they may be longer without being chosen.
    for (size_t i = 1; i + 1 < n; ++i) EXPECT_LE(r.mapLen[i], r.mapLen[r.sInd]);
    EXPECT_GE(r.sInd, 1);
    EXPECT_EQ(r.camsInc, 1);
    // The point table has one entry for each track that passed the filter, so a track number can
    // serve as an index into it.
    EXPECT_EQ(r.vtable.size(), r.bigPointTable.size());
    std::printf("%zu tracks kept of %zu; %zu slices, start slice %d (%d, %d), midLen %s\n",
                r.vtable.size(), tracks.tracks.size(), n, r.sInd, r.mapStart[r.sInd],
                r.mapLen[r.sInd], midLen.str().c_str());
}

}  // namespace
