// Corners and point tracks run by the built `run` on PPM frames of a synthetic
// scene whose camera moves about a pixel per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "scene_sequence.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

// Renders a synthetic scene to numbered PPM frames, lets the built binary track corners through
// them and judges the recording it writes. In the accuracy test tracks_of rebuilds the tracks from
// the records, scene_point lifts a track's newest point into the world, and projecting that world
// point into the earlier frames gives the pixel error. The other tests turn recordings into text
// with records_text and compare whole runs for equality. write_scene has to come before the runs,
// because the chains read their frames from the run directory.
std::string configuration(const std::string& file) {
    std::ifstream in(std::string(PIXWORKS_CONFIGURATIONS) + "/" + file, std::ios::binary);
    std::stringstream text;
    // A file that does not open adds nothing here, so the function returns an empty string and the
    // trouble shows only in the run that uses the configuration.
    text << in.rdbuf();
    return text.str();
}

struct TrackPoint {
    int frame;
    double x;
    double y;
};

// The frame index of "…/sceneNNNN.ppm"; -1 for anything else.
int frame_of(const std::string& name) {
    const size_t at = name.rfind("scene");
    // Nine characters are the five of "scene" and four digits. For "frames/scene0012.ppm" `at` is
    // 7, the name must have at least 16 characters, and the four from position 12 give 12. Since
    // rfind takes the last match, a directory that also contains "scene" does no harm.
    if (at == std::string::npos || name.size() < at + 9) return -1;
    return std::atoi(name.substr(at + 5, 4).c_str());
}

// The tracks of the records, in frame order: a track number's points from its
// first until the point with btouch 1.
std::vector<std::vector<TrackPoint>> tracks_of(const std::vector<psv>& records) {
    std::vector<std::vector<TrackPoint>> tracks;
    // Maps the number of a running track to its index in `tracks`. An index stays valid when
    // `tracks` grows, whereas a pointer or reference to an element could dangle after
    // emplace_back.
    std::map<int, size_t> open;
    for (const psv& item : records) {
        if (item["eventType"].rInt() != 1002 || !item.isFound("nsdata")) continue;
        const psv& record = item["nsdata"];
        // A record without "btouch" holds a file name but no points, so it adds nothing to a
        // track.
        if (!record.isFound("btouch")) continue;
        const int frame = frame_of(record["filename3"].rString());
        const cArray& coord = record["coord"].rCa();
        // The two layouts differ: "coord" has one row per point with x and y side by side, so the
        // point index is its second offset, while "hash" and "btouch" have one column per point
        // and take the index first.
        for (int i = 0; i < coord.dy; ++i) {
            const int hash = *reinterpret_cast<const int32_t*>(record["hash"].rCa().getOffset(i, 0, 0));
            const int btouch = *reinterpret_cast<const int32_t*>(record["btouch"].rCa().getOffset(i, 0, 0));
            const float* xy = reinterpret_cast<const float*>(coord.getOffset(0, i, 0));
            auto found = open.find(hash);
            if (found == open.end()) {
                found = open.emplace(hash, tracks.size()).first;
                tracks.emplace_back();
            }
            tracks[found->second].push_back(TrackPoint{frame, xy[0], xy[1]});
            // The closing point is stored first and the number released afterwards, so it still
            // belongs to its track. If the same number turns up later, it opens a new track
            // instead of extending the finished one. Tracks never closed stay in the result as
            // they are.
            if (btouch == 1) open.erase(found);
        }
    }
    return tracks;
}

// The scene point seen at (x, y) of frame `frame`: back-projected along the
// pixel's ray to the depth of its nearest pixel centre. False where the ray
// hits nothing.
bool scene_point(const scene::SceneSequence& s, int frame, double x, double y, scene::Vec& world) {
    const scene::Intrinsics& K = s.camera;
    // Whole coordinates are pixel centres, so x = 10.4 reads the depth of column 10. The ray below
    // still goes through 10.4, which keeps the subpixel part of the position.
    const int c = static_cast<int>(std::lround(x));
    const int r = static_cast<int>(std::lround(y));
    // The check comes after rounding: x = -0.4 still counts as column 0, while 639.6 rounds to 640
    // and is refused in a 640 wide frame.
    if (c < 0 || r < 0 || c >= K.width || r >= K.height) return false;
    const double depth = s.frames[frame].depth[static_cast<size_t>(r) * K.width + c];
    if (!std::isfinite(depth)) return false;
    // The third component is 1, so multiplying by the depth gives a point whose distance along the
    // camera axis, not along the ray, equals the depth.
    const scene::Vec ray{(x - K.cx) / K.fx, (y - K.cy) / K.fy, 1.0};
    // The camera-frame vector is turned into world directions first; adding the camera centre then
    // makes it a world position.
    world = s.poses[frame].directionToWorld(depth * ray) + s.poses[frame].centre();
    return true;
}

// The members of a record that a reader takes.
std::vector<std::string> record_text(const psv& item) {
    std::vector<std::string> text;
    const psv& record = item["nsdata"];
    text.push_back(record["filename3"].rString());
    // A record without points yields just its file name. Callers can therefore tell from the size
    // of the text whether points were there.
    if (!record.isFound("btouch")) return text;
    for (const char* key : {"btouch", "hash", "mask"}) {
        const cArray& a = record[key].rCa();
        const int32_t* v = reinterpret_cast<const int32_t*>(a.data);
        text.push_back(std::string(key) + ":" + std::to_string(a.dx));
        // The length goes in front of the values, so arrays of different size differ in the text
        // even before their numbers do.
        for (int i = 0; i < a.dx; ++i) text.back() += " " + std::to_string(v[i]);
    }
    const cArray& coord = record["coord"].rCa();
    const float* xy = reinterpret_cast<const float*>(coord.data);
    text.push_back("coord");
    // Reads x and y of the points as one flat run of 2 * dy floats. std::to_string prints six
    // decimals, so the comparison of two runs is exact to that resolution.
    for (int i = 0; i < 2 * coord.dy; ++i) text.back() += " " + std::to_string(xy[i]);
    return text;
}

std::vector<std::vector<std::string>> records_text(const std::vector<psv>& records) {
    std::vector<std::vector<std::string>> text;
    for (const psv& item : records) {
        if (item["eventType"].rInt() == 1002) text.push_back(record_text(item));
    }
    return text;
}

// The scene files of the tests: the camera moves about a pixel per frame, a
// slow turn and a small step sideways.
scene::SceneSequence write_scene(const RunDirectory& dir, const scene::SyntheticScene& world, int count) {
    scene::RenderSpec spec;
    spec.supersample = 3;
    scene::CameraPath path;
    path.velocity = scene::Vec{0.002, 0.002, 0.0};
    path.yawRateDegrees = 0.08;
    scene::SceneSequence s =
        scene::SceneSequence::make(world, scene::Intrinsics::fromFieldOfView(640, 480, 60.0), path, count, spec);
    std::filesystem::create_directories(dir.path("frames"));
    // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(scene::write_sequence_files(dir.path("frames"), "scene", world, s, 8));
    return s;
}

}  // namespace

TEST(RegistrationThroughRun, TrackPointsFollowTheirScenePoints) {
    constexpr int kFrames = 14;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    RunDirectory dir("registration");
    const scene::SceneSequence s = write_scene(dir, world, kFrames);
    dir.write("chain.txt", configuration("pixworks_registration.txt"));

    RunResult result = dir.run("-c chain.txt -out tracks.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<psv> records = dir.records("tracks.rec");
    // Header, the frames, three drains, the end.
    ASSERT_EQ(records.size(), static_cast<size_t>(kFrames + 5)) << result.out;

    const std::vector<std::vector<TrackPoint>> tracks = tracks_of(records);
    ASSERT_FALSE(tracks.empty());
    size_t points = 0;
    int measured = 0, near = 0, firstMeasured = 0;
    double firstError = 0.0;
    for (const std::vector<TrackPoint>& track : tracks) {
        // Counts the points of the short tracks too, so the printed mean length describes all
        // tracks and not just the measured ones.
        points += track.size();
        // The track's scene point: the one seen at its newest point.
        const TrackPoint& newest = track.back();
        scene::Vec world;
        // The newest point is the reference and has no error of its own. With three points just
        // the first two are compared, and they go into the separate mean below; a track needs four
        // points to add to `measured`.
        if (track.size() < 3 || !scene_point(s, newest.frame, newest.x, newest.y, world)) continue;
        for (size_t k = 0; k + 1 < track.size(); ++k) {
            double x = 0.0, y = 0.0, depth = 0.0;
            if (!scene::project(s.camera, s.poses[track[k].frame], world, x, y, depth)) continue;
            const double error = std::hypot(x - track[k].x, y - track[k].y);
            // The first two points of a track are reported but not judged. In a track of five,
            // points 0 and 1 go into firstError, points 2 and 3 into `measured`, and point 4 is
            // the reference.
            if (k < 2) {
                firstError += error;
                ++firstMeasured;
                continue;
            }
            ++measured;
            near += error <= 1.0 ? 1 : 0;
        }
    }
    // With nothing measured the share becomes 0 instead of a division by zero, and both
    // expectations at the end fail.
    const double share = measured > 0 ? static_cast<double>(near) / measured : 0.0;
    std::printf("tracks %zu, mean length %.2f points; %d later points measured against their track's newest, %.1f%% within 1 px; "
                "first two points: mean error %.2f px\n",
                tracks.size(), static_cast<double>(points) / tracks.size(), measured, 100.0 * share,
                firstMeasured > 0 ? firstError / firstMeasured : 0.0);
    EXPECT_GT(measured, 100);
    EXPECT_GE(share, 0.95);
}

TEST(RegistrationThroughRun, SameTracksAcrossTheRingAndOnTheReplayedRecording) {
    constexpr int kFrames = 9;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    RunDirectory dir("registration_paths");
    write_scene(dir, world, kFrames);
    dir.write("one.txt", configuration("pixworks_registration.txt"));
    dir.write("ring.txt", configuration("pixworks_registration_two_stages.txt"));
    dir.write("corners.txt", configuration("pixworks_corners.txt"));
    dir.write("replay.txt", configuration("pixworks_registration_replay.txt"));
    for (const char* arguments :
         {"-c one.txt -out one.rec", "-c ring.txt -out ring.rec", "-c corners.txt -out corners.rec", "-c replay.txt -out replay.rec"}) {
        SCOPED_TRACE(arguments);
        RunResult result = dir.run(arguments);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
    }
    const auto one = records_text(dir.records("one.rec"));
    // records_text keeps the data records and leaves out header and end, so nine frames and three
    // drains make 12 entries.
    ASSERT_EQ(one.size(), static_cast<size_t>(kFrames + 3));
    EXPECT_GT(one.back().size(), 1u) << "the last drain carries points";
    // The comparison covers file names, track numbers, flags and coordinates, in record order. A
    // run that delivers the same points in another order fails.
    EXPECT_EQ(records_text(dir.records("ring.rec")), one);
    EXPECT_EQ(records_text(dir.records("replay.rec")), one);
}

// At the end of the stream c2rege5 (and cneig after it) hand on records that
// carry "nsdata" but no frame. Every frame step after them passes those on
// unchanged: the run ends 0, and -out holds every record the chain without
// the step writes.
TEST(RegistrationThroughRun, FrameStepsAfterTheRegistrationPassTheDrainedRecords) {
    constexpr int kFrames = 6;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    RunDirectory dir("registration_drains");
    write_scene(dir, world, kFrames);
    // One set of blocks serves every tail, so the chains under comparison differ in their steps
    // and not in their settings.
    const std::string keys =
        "  int cpu_base = 0\n"
        "  struct load { string name = \"frames/scene0000.ppm\" }\n"
        "  struct corner { int bucket = 0 int corner = 0 int fastAttr = 1 int threshold = 16 }\n"
        "  struct cneig { int hist = 4 }\n"
        "  struct cjwrite { string name = \"written0000.ppm\" }\n"
        "  struct Buff { int Size = 2 }\n";
    const std::vector<std::string> registration = {"cjread", "cyuv", "ccorner5", "c2rege5"};
    // Each call overwrites chain.txt and out.rec, so the text has to be taken from the recording
    // before the next call. The status is checked with EXPECT because the lambda returns a value.
    const auto run_tail = [&](const std::vector<std::string>& tail) {
        std::vector<std::string> steps = registration;
        steps.insert(steps.end(), tail.begin(), tail.end());
        dir.write("chain.txt", runner_harness::stage_block({"libpixworks.so"}, steps, keys));
        RunResult result = dir.run("-c chain.txt -out out.rec");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return records_text(dir.records("out.rec"));
    };
    // The empty tail gives the reference for steps that follow the registration directly; the
    // chain ending in cneig gives the one for steps behind cneig. Both must be complete before the
    // cases below refer to them.
    const auto registered = run_tail({});
    ASSERT_EQ(registered.size(), static_cast<size_t>(kFrames + 3)) << "each frame and three drains";
    const auto filtered = run_tail({"cneig"});
    ASSERT_EQ(filtered.size(), static_cast<size_t>(kFrames + 3 + 3)) << "and cneig's three drains";
    struct Case {
        const char* name;
        std::vector<std::string> tail;
        // A reference to one of the two texts above, which live until the end of the test.
        const std::vector<std::vector<std::string>>& expected;
    };
    const Case cases[] = {
        {"cjwrite", {"cjwrite"}, registered},
        {"crgb", {"crgb"}, registered},
        {"cbuff", {"cbuff"}, registered},
        {"c2ima", {"c2ima"}, registered},
        {"ccanny5", {"ccanny5"}, registered},
        {"cneig, then frame steps", {"cneig", "cbuff", "cjwrite", "crgb"}, filtered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Equality is on names and points, not on pixels, so steps that change the image, such as
        // crgb, can be held to the same reference.
        EXPECT_EQ(run_tail(c.tail), c.expected);
    }
}
