// The slice walk: stepSlice's clamping and results, buildHashTables' new
// build and the reuse of a stored copy, the distance order and the shuffle
// of the known points, the fallback to setSliceFov, and setSliceFov's order
// and cone points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "lens_model.h"
#include "pointCloudResult.h"
#include "recon_clock.h"
#include "recon_test_support.h"
#include "transform_compose.h"

namespace {

using recon_test::capturedStdout;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

int64_t clockValue = 1700000000000000;
int64_t testClock() { return clockValue; }

struct ClockScope {
    explicit ClockScope(int64_t value) {
        clockValue = value;
        setReconClock(testClock);
    }
    ~ClockScope() { setReconClock(nullptr); }
};

constexpr double kReset = 1e16;

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A state of `images` images (640 x 480) and the given slices (stride 1
// unless set), without tracks; tables sized as finalizeRead sizes them.
struct Tables {
    psv params = scene::reconParamsBlock();
    std::unique_ptr<ReconState> s;
    reconData* r = nullptr;

    explicit Tables(float inliersPerc = 70.0f) {
        reconKey(params, "iterate", "inliersPerc").rFloat() = inliersPerc;
        s = std::make_unique<ReconState>(640, 480, params);
        r = &s->state();
        s->model().DF_ANGLE = 47.5f;
        s->model().aspect = 1.25f;
        s->model().center = Point2f{300.0f, 200.0f};
    }
    void layout(int images, const std::vector<int>& starts, const std::vector<int>& lengths,
                int stride = 1) {
        r->countCameras = images;
        r->mapStart = starts;
        r->mapLen = lengths;
        r->camsInc = stride;
        r->sets.resize(images);
        r->bigCamTable.assign(images, Point3d{1e12, 1e12, 1e12});
        r->current = std::make_unique<sliceData>();
    }
    // A track over images first .. first + xs.size() - 1 at (x, 100 + t).
    int track(int first, const std::vector<float>& xs) {
        const int t = static_cast<int>(r->vtable.size());
        std::vector<trackPoint> list;
        for (float x : xs) {
            trackPoint p;
            p.x = p.xCopy = x;
            p.y = p.yCopy = x <= -2000.0f ? x : 100.0f + t;
            p.track = t;
            list.push_back(p);
        }
        r->vtable.push_back(list);
        r->firstImage.push_back(first);
        r->bigPointTable.push_back(Point3d{1e12, 1e12, 1e12});
        r->bigPointTableIsNCort.push_back(0);
        r->pointSlice.push_back(-1);
        r->pointColor.push_back(Point3d{0, 255, 0});
        return t;
    }
    // A track moving `step` pixels an image from x0.
    int movingTrack(int first, int length, float x0, float step) {
        std::vector<float> xs;
        for (int k = 0; k < length; ++k) xs.push_back(x0 + step * k);
        return track(first, xs);
    }
    void place(int t, const Point3d& p) {
        r->bigPointTable[t] = p;
        r->bigPointTableIsNCort[t] = 1;
    }
    std::string build(int direction = 0) {
        return capturedStdout([&] { r->stepSlice(direction); });
    }
};

TEST(SliceWalk, StepSliceClampsToTheSlicesAndReportsTheEnds) {
    struct Move {
        int direction;
        int sInd;
        int result;
    };
    struct Case {
        const char* name;
        int slices;
        int start;
        std::vector<Move> moves;
        // The debug lines " sInd" (the value before clamping), in order.
        std::vector<int> printed;
    };
    const Case cases[] = {
        {"one slice forward and back", 1, 0, {{1, 0, 1}, {-1, 0, 1}}, {1, -1}},
        {"three slices forward past the end", 3, 0, {{1, 1, 0}, {1, 2, 1}, {1, 2, 1}}, {1, 2, 3}},
        {"three slices back to 0 and past it",
         3,
         2,
         {{-1, 1, 0}, {-1, 0, 1}, {-1, 0, 1}},
         {1, 0, -1}},
        {"staying", 3, 1, {{0, 1, 0}, {0, 1, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        std::vector<int> starts, lengths;
        for (int i = 0; i < c.slices; ++i) {
            starts.push_back(3 * i);
            lengths.push_back(4);
        }
        t.layout(3 * c.slices + 1, starts, lengths);
        t.r->sInd = c.start;
        setDebugMode(1);
        std::string out;
        for (const Move& m : c.moves) {
            int result = -1;
            out += capturedStdout([&] { result = t.r->stepSlice(m.direction); });
            EXPECT_EQ(t.r->sInd, m.sInd);
            EXPECT_EQ(result, m.result);
            // Every move builds the tables of the slice it lands on.
            EXPECT_EQ(t.r->current->cid.front().imageIndex, starts[m.sInd]);
        }
        std::string expected;
        for (int v : c.printed) {
            char line[64];
            std::snprintf(line, sizeof line, "%15d sInd\n", v);
            expected += line;
        }
        std::string lines;
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at + 1);
            if (line.find(" sInd\n") != std::string::npos) lines += line;
            at = end + 1;
        }
        EXPECT_EQ(lines, expected);
    }
}

TEST(SliceWalk, ANewBuildMakesTheCamerasAndListsTheTracksOfTheWholeSlice) {
    struct Case {
        const char* name;
        int stride;
        int length;
        std::vector<int> images;
    };
    const Case cases[] = {
        {"stride 1", 1, 6, {2, 3, 4, 5, 6, 7}},
        {"stride 2 rounds the count down", 2, 7, {2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        t.layout(12, {2}, {c.length}, c.stride);
        const int last = 2 + c.length - 1;
        t.movingTrack(0, 12, 50, 1);                         // 0: spans
        t.movingTrack(3, 9, 50, 1);                          // 1: starts inside
        t.movingTrack(2, last - 2, 50, 1);                   // 2: ends one image early
        t.movingTrack(0, last, 50, 1);                       // 3: likewise
        t.movingTrack(1, last, 60, 2);                       // 4: spans exactly
        t.track(2, std::vector<float>(c.length, -2000.0f));  // 5: spans, never seen
        const std::string out = t.build();
        const sliceData& slice = *t.r->current;
        EXPECT_EQ(count(out, "\"make new!\""), 1);
        EXPECT_EQ(count(out, " cams " + std::to_string(c.images.size()) + " "), 1);
        ASSERT_EQ(slice.cid.size(), c.images.size());
        for (size_t k = 0; k < c.images.size(); ++k) {
            const camRecord& camera = slice.cid[k];
            EXPECT_EQ(camera.imageIndex, c.images[k]);
            EXPECT_EQ(camera.width, 640);
            EXPECT_EQ(camera.height, 480);
            EXPECT_FLOAT_EQ(camera.fov, 47.5);
            EXPECT_FLOAT_EQ(camera.aspect, 1.25f);
            EXPECT_FLOAT_EQ(camera.cx, 300.0f);
            EXPECT_FLOAT_EQ(camera.cy, 200.0f);
            EXPECT_FLOAT_EQ(camera.sy, 1.25f * camera.sx);
            EXPECT_EQ(camera.poseFitted, 0);
            ASSERT_EQ(camera.pose.rows, 4);
            for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.pose.data[i], identityMatrix(4).data[i]);
        }
        EXPECT_DOUBLE_EQ(slice.fov, 47.5);
        // In track order, then ordered by motion (too few known points).
        std::vector<int32_t> tracks = slice.hashindices;
        std::sort(tracks.begin(), tracks.end());
        EXPECT_EQ(tracks, (std::vector<int32_t>{0, 4, 5}));
        EXPECT_TRUE(slice.unsaved);
    }
}

TEST(SliceWalk, AStoredCopyOfTheSameCameraCountIsReused) {
    for (int storedCameras : {4, 5}) {
        SCOPED_TRACE(storedCameras);
        Tables t;
        t.layout(8, {1}, {4});
        for (int k = 0; k < 3; ++k) t.movingTrack(0, 8, 100, 2);
        // The stored copy of the slice (middle image 1 + 4 / 2 = 3).
        auto stored = std::make_unique<sliceData>();
        for (int k = 0; k < storedCameras; ++k) {
            camRecord camera;
            camera.imageIndex = 1 + k;
            camera.height = 480;
            camera.pose = identityMatrix(4);
            camera.pose.at(0, 3) = k + 0.5;
            stored->cid.push_back(camera);
        }
        stored->hashindices = {2, 0};
        stored->fov = 33.0;
        stored->toNext.at(0, 1) = 7.0;
        t.r->sets[3] = std::move(stored);
        t.place(2, Point3d{1, 1, -4});
        t.r->current->error = 9.0;

        const std::string out = t.build();
        const sliceData& slice = *t.r->current;
        if (storedCameras == 4) {
            EXPECT_EQ(count(out, "\"make new!\""), 0);
            EXPECT_EQ(slice.cid.size(), 4u);
            EXPECT_EQ(slice.cid[2].pose.at(0, 3), 2.5);
            EXPECT_EQ(slice.hashindices, (std::vector<int32_t>{2, 0}));
            EXPECT_EQ(slice.toNext.at(0, 1), 7.0);
            // The run's angle, not the stored one; the error stays.
            EXPECT_DOUBLE_EQ(slice.fov, 47.5);
            EXPECT_FLOAT_EQ(slice.cid[0].fov, 47.5);
            EXPECT_EQ(slice.error, 9.0);
            // Two points: below the fallback's 11, made from the images.
            EXPECT_EQ(slice.GlobRes.size(), 2u);
        } else {
            EXPECT_EQ(count(out, "\"make new!\""), 1);
            EXPECT_EQ(slice.cid[2].pose.at(0, 3), 0.0);
            EXPECT_EQ(slice.hashindices.size(), 3u);
        }
    }
}

TEST(SliceWalk, KnownPointsAreOrderedShuffledAndCutIntoTheWorkingSet) {
    struct Case {
        const char* name;
        int placed;
        int unplaced;
        int far;
        float inliersPerc;
        bool fallback;
        int tsize;
    };
    const Case cases[] = {
        // int(15 x 0.7) = 10: the images give the points.
        {"tsize 10 falls back", 15, 0, 0, 70.0f, true, 10},
        // int(16 x 0.7) = 11 of good = 15.
        {"tsize 11 shuffles", 16, 0, 0, 70.0f, false, 11},
        // Every point known and near: good = N - 1 caps the share.
        {"all near at 100 %", 16, 0, 0, 100.0f, false, 15},
        // Reset entries sort behind every known point.
        {"unplaced tracks behind", 16, 5, 0, 100.0f, false, 15},
        // Known points at 100000 or more count as not near.
        {"far points behind", 16, 0, 3, 100.0f, false, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockScope clock(1700000000123456);
        Tables t(c.inliersPerc);
        t.layout(10, {0}, {10});
        const int n = c.placed + c.unplaced + c.far;
        for (int k = 0; k < n; ++k) t.movingTrack(0, 10, 100.0f + k, 3.0f);
        // The roles interleaved over the track ids (a stride prime to n);
        // placed track j at distance 2 + placed - j, so the nearest come last.
        std::vector<char> roles(c.placed, 'p');
        roles.insert(roles.end(), c.unplaced, 'u');
        roles.insert(roles.end(), c.far, 'f');
        int stride = 3;
        while (std::gcd(stride, n) != 1) ++stride;
        std::vector<int32_t> placed, far;
        for (int k = 0; k < n; ++k) {
            const char role = roles[(k * stride) % n];
            if (role == 'p') {
                t.place(k, Point3d{0, 0, -(2.0 + c.placed - static_cast<double>(placed.size()))});
                placed.push_back(k);
            } else if (role == 'f') {
                t.place(k, Point3d{1e5 + k, 0, 0});
                far.push_back(k);
            }
        }
        ASSERT_EQ(static_cast<int>(placed.size()), c.placed);
        const std::string out = t.build();
        const sliceData& slice = *t.r->current;
        char line[64];
        std::snprintf(line, sizeof line, "%15d tsize\n", c.tsize);
        EXPECT_EQ(count(out, line), c.fallback ? 1 : 0);
        EXPECT_EQ(slice.hashindices.size(), static_cast<size_t>(n));
        if (c.fallback) {
            // setSliceFov: one cone point per track, superMedB its prefix.
            EXPECT_EQ(slice.GlobRes.size(), static_cast<size_t>(n));
            EXPECT_EQ(slice.superMedB.size(), static_cast<size_t>(n * 7 / 10));
            continue;
        }
        EXPECT_TRUE(slice.GlobRes.empty());
        ASSERT_EQ(slice.superMedB.size(), static_cast<size_t>(c.tsize));
        // The first tsize tracks are the tsize nearest (placed last, nearest
        // first), shuffled; every later one keeps the distance order.
        std::vector<int32_t> nearest(placed.rbegin(), placed.rbegin() + c.tsize);
        std::vector<int32_t> head(slice.hashindices.begin(), slice.hashindices.begin() + c.tsize);
        for (int k = 0; k < c.tsize; ++k)
            EXPECT_EQ(slice.superMedB[k].z, t.r->bigPointTable[head[k]].z) << k;
        EXPECT_NE(head, nearest);
        std::sort(head.begin(), head.end());
        std::sort(nearest.begin(), nearest.end());
        EXPECT_EQ(head, nearest);
        std::vector<int32_t> tail(slice.hashindices.begin() + c.tsize, slice.hashindices.end());
        std::vector<int32_t> expectedTail(placed.rbegin() + c.tsize, placed.rend());
        expectedTail.insert(expectedTail.end(), far.begin(), far.end());
        for (int k = 0; k < n; ++k)
            if (t.r->bigPointTableIsNCort[k] == 0) expectedTail.push_back(k);
        EXPECT_EQ(tail, expectedTail);

        // The same clock gives the same shuffle, another clock another.
        const std::vector<int32_t> first = slice.hashindices;
        t.r->current = std::make_unique<sliceData>();
        t.build();
        EXPECT_EQ(t.r->current->hashindices, first);
        clockValue += 1;
        t.r->current = std::make_unique<sliceData>();
        t.build();
        EXPECT_NE(t.r->current->hashindices, first);
    }
}

TEST(SliceWalk, SetSliceFovOrdersByMotionAndPlacesPointsOnTheCone) {
    Tables t;
    t.layout(10, {0}, {9});
    t.movingTrack(0, 10, 100, 1);  // 0: moves 8 px over the slice
    t.movingTrack(0, 10, 300, 4);  // 1: 32 px
    t.movingTrack(0, 10, 500, 1);  // 2: 8 px, the larger id of a tie
    // 3: seen in the first camera only: the marker of the last gives a key
    // of at least 2000.
    std::vector<float> xs(10, 200.0f);
    xs[8] = -2000.0f;
    t.track(0, xs);
    t.build();
    t.r->current->bpData = {Point3d{1, 1, 1}};
    t.r->current->bpDataColor = {Point3d{1, 1, 1}};
    t.r->setSliceFov(36.0f);
    const sliceData& slice = *t.r->current;
    EXPECT_DOUBLE_EQ(slice.fov, 36.0);
    EXPECT_FLOAT_EQ(slice.cid[3].fov, 36.0);
    EXPECT_TRUE(slice.bpData.empty() && slice.bpDataColor.empty());
    EXPECT_EQ(slice.hashindices, (std::vector<int32_t>{3, 1, 2, 0}));
    ASSERT_EQ(slice.GlobRes.size(), 4u);
    // Middle camera 4 (image 4): (x - 320) / 640, (y - 240) / 640.
    for (size_t i = 0; i < 4; ++i) {
        const int track = slice.hashindices[i];
        const trackPoint& o = t.r->vtable[track][4];
        const float u = static_cast<float>((o.x - 320.0) / 640.0);
        const float v = static_cast<float>((o.y - 240.0) / 640.0);
        EXPECT_EQ(slice.GlobRes[i].x, u);
        EXPECT_EQ(slice.GlobRes[i].y, v);
        EXPECT_NEAR(slice.GlobRes[i].z, -std::sqrt(u * u + v * v), 1e-7);
    }
    // int(4 x 0.7) = 2 leading points.
    ASSERT_EQ(slice.superMedB.size(), 2u);
    EXPECT_EQ(slice.superMedB[1].x, slice.GlobRes[1].x);
}

TEST(SliceWalk, SetSliceFovReadsObservationsThroughTheLensWhileCorrectionIsOn) {
    Tables t;
    t.layout(10, {0}, {9});
    t.movingTrack(0, 10, 600, 1);
    t.build();
    t.s->model().correction.K0 = 0.05;
    t.s->model().correctionOn = true;
    t.r->setSliceFov(40.0f);
    const trackPoint& o = t.r->vtable[0][4];
    const Point2f corrected = applyLensCorrection(t.s->model().correction, Point2f{o.x, o.y});
    EXPECT_NE(corrected.x, o.x);
    EXPECT_EQ(t.r->current->GlobRes[0].x, static_cast<float>((corrected.x - 320.0) / 640.0));
}

TEST(SliceWalk, ASliceOfFewerThanTwoCamerasIsRefusedNamingIt) {
    Tables t;
    t.layout(10, {0, 4}, {4, 3}, 2);
    t.r->sInd = 0;
    EXPECT_EQ(thrownText([&] { t.r->stepSlice(1); }),
              "buildHashTables: slice 1 has fewer than two cameras");
}

}  // namespace
