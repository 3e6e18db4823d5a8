// Track gathering from the registration records (addFrame) and the
// observation accessor.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::intArray;
using recon_test::makeRecord;
using recon_test::ReconState;
using recon_test::thrownText;

// The three real records build on one another: image 1 opens tracks 0 and 1, image 2 extends track
// 0 and opens track 2, so the order of the calls fixes each index checked below.
TEST(TrackGathering, RecordEdgeCases) {
    ReconState s;
    reconData& r = s.state();
    // An empty record adds its name and counts the image.
    r.addFrame(makeRecord({}, "empty.ppm"));
    // The image number is used up even without points, which is why the tracks of the next record
    // start at image 1 and not 0.
    EXPECT_EQ(r.countCameras, 1);
    EXPECT_TRUE(r.vtable.empty());
    // Row 0 is y 479; hash 99999 is accepted; btouch 1 closes at once.
    r.addFrame(makeRecord({{99999, 5.5f, 0.0f, 2}, {3, 1.0f, 479.0f, 1}}, "one.ppm"));
    ASSERT_EQ(r.vtable.size(), 2u);
    EXPECT_EQ(r.vtable[0][0].x, 5.5f);
    // Rows are flipped on the way in, y = 479 - row: row 0 gives 479, row 479 gives 0 and, in the
    // next record, row 1 gives 478.
    EXPECT_EQ(r.vtable[0][0].y, 479.0f);
    EXPECT_EQ(r.vtable[0][0].xCopy, 5.5f);
    EXPECT_EQ(r.vtable[0][0].yCopy, 479.0f);
    EXPECT_EQ(r.vtable[1][0].y, 0.0f);
    EXPECT_EQ(r.firstImage[0], 1);
    EXPECT_EQ(r.hashToTrack[99999], 0);
    // A btouch of 1 still stores its observation (track 1 exists with one entry) and only then
    // frees the hash, whereas 2 leaves hash 99999 mapped to track 0.
    EXPECT_EQ(r.hashToTrack[3], -1);
    // The closed hash opens a new track; the open one continues.
    r.addFrame(makeRecord({{99999, 6.5f, 1.0f, 1}, {3, 2.0f, 2.0f, 2}}, "two.ppm"));
    // Two points add just one track: 99999 is appended to track 0 even though its btouch is now 1,
    // while hash 3, freed before, gets index 2.
    ASSERT_EQ(r.vtable.size(), 3u);
    EXPECT_EQ(r.vtable[0].size(), 2u);
    EXPECT_EQ(r.vtable[0][1].y, 478.0f);
    EXPECT_EQ(r.vtable[1].size(), 1u);
    EXPECT_EQ(r.firstImage[2], 2);
    EXPECT_EQ(r.trackId, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(r.vtable[2][0].track, 2);
    EXPECT_EQ(r.trackCount, 3);
    EXPECT_EQ(r.countCameras, 3);
    // "filename4" wins over "filename3".
    psv both = makeRecord({}, "three.ppm");
    both.declare("filename4", std::string("four.jpg"), true);
    r.addFrame(both);
    EXPECT_EQ(s.model().filenames,
              (std::vector<std::string>{"empty.ppm", "one.ppm", "two.ppm", "four.jpg"}));
}

// Hash 1 is present in images 0 and 3 only, hash 2 in all four. A track's entries must stay
// aligned with image numbers, entry = image - first image, so the gap has to be filled rather than
// skipped.
TEST(TrackGathering, ALeftOutHashLeavesNotSeenMarkersInItsTrack) {
    ReconState s;
    reconData& r = s.state();
    r.addFrame(makeRecord({{1, 10, 10, 2}, {2, 20, 20, 2}}));
    const std::string out = capturedStdout([&] {
        r.addFrame(makeRecord({{2, 21, 20, 2}}));
        r.addFrame(makeRecord({{2, 22, 20, 2}}));
        r.addFrame(makeRecord({{1, 13, 10, 2}, {2, 23, 20, 1}}));
    });
    // Comparing the whole output shows that the three calls print a single line, with the two
    // absent images counted together.
    EXPECT_EQ(out, "              2 missing observations marked\n");
    // Four entries for two real sightings: images 1 and 2 hold -2000 in both the coordinates and
    // their copies, so image 3 lands at index 3.
    ASSERT_EQ(r.vtable[0].size(), 4u);
    EXPECT_EQ(r.vtable[0][1].x, -2000.0f);
    EXPECT_EQ(r.vtable[0][2].xCopy, -2000.0f);
    EXPECT_EQ(r.vtable[0][3].x, 13.0f);
    for (int image = 0; image < 4; ++image) {
        SCOPED_TRACE(image);
        ASSERT_NE(r.observation(1, image), nullptr);
        EXPECT_EQ(r.observation(1, image)->x, 20.0f + image);
        Point2f p;
        // seenObservation is the accessor that filters markers: it is true for images 0 and 3 and
        // false for the filled ones, although track 0 has an entry for every image here.
        EXPECT_EQ(r.seenObservation(0, image, p), image == 0 || image == 3);
    }
    // Track 1 covers images 0 to 3, so 4 is one past its end. An image outside a track's span is
    // an ordinary question answered with null, on either side.
    EXPECT_EQ(r.observation(1, 4), nullptr);
    EXPECT_EQ(r.observation(0, -1), nullptr);
    // This record is image 4 and opens track 2 there, which gives a track whose span does not
    // begin at 0.
    r.addFrame(makeRecord({{3, 1, 1, 2}}));
    EXPECT_EQ(r.observation(2, 3), nullptr) << "before its first image";
    EXPECT_NE(r.observation(2, 4), nullptr);
    // Tracks 0 to 2 exist, so index 3 is a caller's error and throws instead of returning null.
    // rfind with position 0 tests the prefix alone, leaving the rest of the message free.
    EXPECT_EQ(thrownText([&] { r.observation(3, 0); }).rfind("broken invariant", 0), 0u);
}

// A record of two points whose member `key` is replaced by `a`.
psv withArray(const char* key, const cArray& a) {
    // Everything but the replaced member stays valid, so a refusal can come from that member
    // alone. With N = 2 the record needs 4 coord values, 2 hashes and 2 btouch values.
    psv rec = makeRecord({{1, 1, 1, 2}, {2, 2, 2, 2}});
    rec.remove(key, true);
    rec.declare(key, a, true);
    return rec;
}

TEST(TrackGathering, BadRecordsAreRefusedWholeNamingMemberAndValue) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; each record is
        // built only when its case runs.
        psv (*record)();
        const char* error;
        // Whether the refusal also prints the "error add" line. In this table the two hash range
        // errors do not; the others do.
        bool errorLine;
    };
    const Case cases[] = {
        {"coord shorter than 2N", [] { return withArray("coord", cArray(Float, 2, 1, 1)); },
         "nsdata: [coord] holds 2 values, 2 x 2 needed", true},
        {"hash shorter than N", [] { return withArray("hash", intArray({1})); },
         "nsdata: [hash] holds 1 values, 2 needed", true},
        {"btouch without elements", [] { return withArray("btouch", cArray(Int, 2, 0, 1)); },
         "nsdata: [btouch] holds 0 values, 2 needed", true},
        {"hash 100000",
         [] {
             // The valid point comes first on purpose: hash 5 must not open a track before point 1
             // is found out of range, or the track count checked below would be 3.
             return makeRecord({{5, 1, 1, 2}, {100000, 2, 2, 2}});
         },
         "nsdata: [hash] 100000 of point 1 outside 0 to 99999", false},
        {"hash -1",
         [] {
             return makeRecord({{-1, 1, 1, 2}});
         },
         "nsdata: [hash] -1 of point 0 outside 0 to 99999", false},
        {"hash given twice",
         [] {
             return makeRecord({{4, 1, 1, 2}, {4, 2, 2, 2}});
         },
         "nsdata: [hash] 4 given twice", true},
        {"Float hash", [] { return withArray("hash", cArray(Float, 2, 1, 1)); },
         "nsdata: [hash] must be an Int array", true},
        {"Int coord", [] { return withArray("coord", cArray(Int, 2, 2, 1)); },
         "nsdata: [coord] must be a Float array", true},
        {"no btouch",
         [] {
             psv rec = makeRecord({{1, 1, 1, 2}});
             rec.remove("btouch", true);
             return rec;
         },
         "nsdata: [btouch] not found", true},
        {"no hash",
         [] {
             psv rec = makeRecord({{1, 1, 1, 2}});
             rec.remove("hash", true);
             return rec;
         },
         "nsdata: [hash] not found", true},
        {"no coord",
         [] {
             psv rec = makeRecord({{1, 1, 1, 2}});
             rec.remove("coord", true);
             return rec;
         },
         "nsdata: [coord] not found", true},
        {"no file name",
         [] {
             psv rec = makeRecord({{1, 1, 1, 2}});
             rec.remove("filename3", true);
             return rec;
         },
         "nsdata: [filename3] not found", true},
        {"Int file name",
         [] {
             psv rec = makeRecord({{1, 1, 1, 2}});
             rec.remove("filename3", true);
             rec.declare("filename3", 3, true);
             return rec;
         },
         "nsdata: [filename3] must be a String", true},
        {"not a struct",
         [] {
             psv value;
             value.init(Int);
             return value;
         },
         "nsdata: the record is not a struct", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconState s;
        reconData& r = s.state();
        // Hashes 1 and 4 stay open as tracks 0 and 1. Several bad records reuse hash 1 or 4, so
        // one applied in part would lengthen a track or add one, and the counts below would show
        // it.
        r.addFrame(makeRecord({{1, 1, 1, 2}, {4, 2, 2, 2}}, "first.ppm"));
        const std::string expected = c.error;
        std::string thrown;
        // The exception is caught inside the capture, so the message and the printed text both
        // come from the same single call.
        const std::string out =
            capturedStdout([&] { thrown = thrownText([&] { r.addFrame(c.record()); }); });
        EXPECT_EQ(thrown, expected);
        // Comparing the two booleans checks both directions: the line must appear where expected
        // and be absent where not.
        EXPECT_EQ(out.find("error add \"error add\"\n") != std::string::npos, c.errorLine) << out;
        EXPECT_EQ(r.countCameras, 1);
        EXPECT_EQ(r.vtable.size(), 2u);
        EXPECT_EQ(r.vtable[0].size(), 1u);
        EXPECT_EQ(s.model().filenames.size(), 1u);
        // The state takes the next sound record as if nothing had come.
        r.addFrame(makeRecord({{1, 3, 3, 2}, {4, 4, 4, 2}}, "second.ppm"));
        // Exactly two entries: the refused record took no image number, so the second sound one is
        // image 1 and no marker is put between.
        EXPECT_EQ(r.vtable[0].size(), 2u);
        EXPECT_EQ(r.countCameras, 2);
    }
    ReconState s;
    setDebugMode(1);
    const std::string debug = capturedStdout([&] {
        thrownText([&] { s.state().addFrame(makeRecord({{100000, 1, 1, 2}})); });
    });
    EXPECT_NE(debug.find("blabla!!!!"), std::string::npos);
}

// Feeds 40 generated frames through addFrame and compares every stored observation with the
// scene's own projection, using the same index t for the gathered track and its truth. That holds
// only while addFrame opens tracks in the order in which the scene lists them.
TEST(TrackGathering, SceneTracksBecomeTheirTrueProjections) {
    ReconState s;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(2);
    scene::CameraPath path;
    path.velocity = scene::Vec{0.03, 0.015, 0.0};
    const double fov = 45.0;
    const scene::SceneSequence sequence =
        scene::viewSequence(world, scene::coreIntrinsics(640, 480, fov), path, 40);
    const scene::SceneTracks tracks = scene::makeSceneTracks(world, sequence, fov, {});
    reconData& r = s.state();
    recon_test::addSceneRecords(r, tracks);

    ASSERT_EQ(r.vtable.size(), tracks.tracks.size());
    EXPECT_EQ(r.countCameras, 40);
    // Distinct hashes are collected because a hash does not identify a track: once closed it can
    // name a later one, so only the index does.
    std::set<int> hashes;
    double worst = 0.0;
    size_t observations = 0;
    for (size_t t = 0; t < tracks.tracks.size(); ++t) {
        const scene::TrackTruth& truth = tracks.tracks[t];
        hashes.insert(truth.hash);
        ASSERT_EQ(r.firstImage[t], truth.first);
        ASSERT_EQ(static_cast<int>(r.vtable[t].size()), truth.length);
        for (int k = 0; k < truth.length; ++k) {
            const trackPoint* p = r.observation(static_cast<int>(t), truth.first + k);
            ASSERT_NE(p, nullptr);
            double x, y;
            tracks.trueProjection(static_cast<int>(t), truth.first + k, x, y);
            worst = std::max(worst, std::hypot(p->x - x, p->y - y));
            ++observations;
        }
    }
    std::printf("%zu tracks (%zu hashes), %zu observations, worst %.2e px from the truth\n",
                tracks.tracks.size(), hashes.size(), observations, worst);
    // Coordinates pass through a Float array: between 512 and 1024 neighbouring floats are about
    // 6.1e-5 apart, so rounding alone costs up to 3.1e-5 px per axis, and 1e-4 leaves little
    // beyond that.
    EXPECT_LT(worst, 1e-4);
    EXPECT_LT(hashes.size(), tracks.tracks.size()) << "closed hashes are given again";
    // Guards against an empty success, since with no tracks the loop would leave the worst error
    // at 0.
    EXPECT_GT(tracks.tracks.size(), 300u);
}

}  // namespace
