// The registration records of scene_tracks: contract, truth and knobs.

#include "scene_tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "cArray.h"
#include "cNameSpace.h"

namespace {

// Used for the scene camera and for makeSceneTracks alike; the two must agree or the truth would
// not match the views.
constexpr double kFov = 45.0;

struct Point {
    int hash;
    int btouch;
    double x;
    double y;  // y up
};

// Reads a record back into the y-up frame. "coord" holds x and row as float pairs, with dy the
// number of points, and "hash" and "btouch" run parallel to it. Subtracting the row from height -
// 1 undoes the flip made on writing.
std::vector<Point> pointsOf(const scene::SceneTracks& s, int k) {
    const psv& record = s.record(k);
    const cArray& coord = record["coord"].rCa();
    const int32_t* hash = reinterpret_cast<const int32_t*>(record["hash"].rCa().data);
    const int32_t* btouch = reinterpret_cast<const int32_t*>(record["btouch"].rCa().data);
    const float* xy = reinterpret_cast<const float*>(coord.data);
    std::vector<Point> out;
    for (int i = 0; i < coord.dy; ++i)
        out.push_back(
            {hash[i], btouch[i], xy[2 * i], (s.height - 1) - static_cast<double>(xy[2 * i + 1])});
    return out;
}

// The scene is static and built once, so the calls differ just in their options and frame count,
// and differences between results come from those.
scene::SceneTracks make(const scene::TrackOptions& options, int frames = 30) {
    static const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(5);
    scene::CameraPath path;
    path.velocity = scene::Vec{0.03, 0.01, 0.0};
    const scene::SceneSequence sequence =
        scene::viewSequence(world, scene::coreIntrinsics(640, 480, kFov), path, frames);
    return scene::makeSceneTracks(world, sequence, kFov, options);
}

// Per frame, the points of the records matched to the truth of their track.
template <class Visit>
void forEachObservation(const scene::SceneTracks& s, Visit visit) {
    // Hashes are reused, so a hash names a track only while that track is open. The map follows
    // the records: entries are added at a track's first frame and removed after its last.
    std::map<int, size_t> open;  // hash -> truth index
    size_t next = 0;
    for (size_t k = 0; k < s.items.size(); ++k) {
        // Relies on s.tracks being sorted by first frame, and must run before the frame's points
        // are looked up.
        while (next < s.tracks.size() && s.tracks[next].first == static_cast<int>(k)) {
            open[s.tracks[next].hash] = next;
            ++next;
        }
        for (const Point& p : pointsOf(s, static_cast<int>(k))) {
            // A failed ASSERT leaves this helper but not the calling test, and it needs a function
            // returning void.
            ASSERT_EQ(open.count(p.hash), 1u);
            const size_t t = open[p.hash];
            visit(t, static_cast<int>(k), p);
            // Erased after the visit, so that a later track can take the hash; a stale entry would
            // hide a point recorded after its track closed.
            if (p.btouch == 1) open.erase(p.hash);
        }
    }
}

TEST(SceneTracks, RecordsKeepTheRegistrationContract) {
    const scene::SceneTracks s = make({});
    ASSERT_EQ(s.items.size(), 30u);
    EXPECT_EQ(s.record(3)["filename3"].rString(), "scene0003.ppm");
    EXPECT_EQ(s.items[0]["eventType"].rInt(), 1002);
    size_t seen = 0;
    double worst = 0.0;
    forEachObservation(s, [&](size_t t, int k, const Point& p) {
        const scene::TrackTruth& truth = s.tracks[t];
        EXPECT_LT(p.hash, 100000);
        EXPECT_EQ(p.btouch, k == truth.first + truth.length - 1 ? 1 : 2);
        double x, y;
        s.trueProjection(static_cast<int>(t), k, x, y);
        worst = std::max(worst, std::hypot(p.x - x, p.y - y));
        ++seen;
    });
    size_t total = 0;
    for (const scene::TrackTruth& t : s.tracks) total += t.length;
    // Equal counts show that no track misses a frame, which the visits alone could not tell.
    EXPECT_EQ(seen, total);
    // Without noise or lens what remains is float rounding, about 6e-5 at coordinates between 512
    // and 1024, well under this bound.
    EXPECT_LT(worst, 1e-3);
    // The truth projection is the scene camera's, y flipped.
    const scene::Pose& pose = s.poses[5];
    // The records are themselves made from trueProjection, so a wrong sign of z in the poses would
    // pass the distance check above. It is tested on its own here.
    const scene::Vec c = pose.toCamera(s.tracks[0].world);
    EXPECT_LT(c.z, 0.0) << "the core's cameras look along -z";
}

TEST(SceneTracks, Knobs) {
    scene::TrackOptions noisy;
    noisy.pixelNoise = 0.5;
    noisy.outlierShare = 0.05;
    const scene::SceneTracks n = make(noisy);
    double sum = 0.0;
    size_t count = 0, outliers = 0, all = 0;
    forEachObservation(n, [&](size_t t, int k, const Point& p) {
        double x, y;
        n.trueProjection(static_cast<int>(t), k, x, y);
        const double e = std::hypot(p.x - x, p.y - y);
        ++all;
        if (n.tracks[t].outlier[k - n.tracks[t].first]) {
            ++outliers;
            // The shift is 20 to 100 pixels on top of the noise; the 3 pixels of slack on both
            // sides are six standard deviations at 0.5.
            EXPECT_GT(e, 17.0);
            EXPECT_LT(e, 103.0);
        } else {
            sum += (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            ++count;
        }
    });
    // The sum holds two squared coordinates per observation, hence the 2. Outliers are left out,
    // as their shifts would swamp the noise.
    const double sigma = std::sqrt(sum / (2.0 * count));
    EXPECT_NEAR(sigma, 0.5, 0.02);
    EXPECT_NEAR(static_cast<double>(outliers) / all, 0.05, 0.01);

    scene::TrackOptions broken;
    broken.brokenShare = 0.3;
    broken.gapLength = 3;
    const scene::SceneTracks b = make(broken);
    std::map<int, std::vector<size_t>> byCorner;
    // Tracks are listed by first frame, so each corner's list is in time order and neighbours in
    // it are successive runs.
    for (size_t t = 0; t < b.tracks.size(); ++t) byCorner[b.tracks[t].corner].push_back(t);
    int pairs = 0;
    for (const auto& [corner, list] : byCorner) {
        for (size_t i = 1; i < list.size(); ++i) {
            const scene::TrackTruth& a = b.tracks[list[i - 1]];
            const scene::TrackTruth& c = b.tracks[list[i]];
            // A corner may also leave the view and return by itself, so just the pairs exactly
            // gapLength frames apart are checked.
            if (c.first != a.first + a.length + 3) continue;
            ++pairs;
            EXPECT_GE(a.length, 2);
            EXPECT_GE(c.length, 2);
        }
    }
    // Keeps the length checks above from passing because no pair was found.
    EXPECT_GT(pairs, 50);

    scene::TrackOptions lens;
    lens.k0 = 0.006;
    lens.k1 = -3e-4;
    const scene::SceneTracks d = make(lens);
    double worst = 0.0, moved = 0.0;
    forEachObservation(d, [&](size_t t, int k, const Point& p) {
        double x, y;
        d.trueProjection(static_cast<int>(t), k, x, y);
        double cx = p.x, cy = p.y;
        // The polynomial works in place, so it gets copies and p stays as observed for the second
        // measure.
        scene::lensPolynomial(640, 480, lens.k0, lens.k1, cx, cy);
        worst = std::max(worst, std::hypot(cx - x, cy - y));
        moved = std::max(moved, std::hypot(p.x - x, p.y - y));
    });
    EXPECT_LT(worst, 1e-3) << "the core's polynomial takes the observations onto the projections";
    // Shows that the lens took effect: the first bound alone would also hold if the polynomial and
    // its inverse both did nothing. At the image corner, 400 pixels out or radius 3.33, these
    // coefficients move a point by about 12 pixels.
    EXPECT_GT(moved, 2.0);
}

}  // namespace
