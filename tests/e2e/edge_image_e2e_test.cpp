// The edge-image steps (ccanny, ccanny2a, ccanny2c, cedge, cdeva, csegment,
// ccanny2b) run by the built `run`: after every source of 16-bit frames,
// across a ring between two stages and on a replayed recording, the frames
// they pass on equal what the step harness makes of the same input frames;
// on frames of a textured plane the drawn runs of ccanny2a and ccanny2c
// follow the texture's block edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "edge_run_frames.h"
#include "step_harness.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;
using namespace edge_runs;

namespace {

const std::string kPixworks = PIXWORKS_LIBRARY;

const StepLibrary& pixworks() {
    static StepLibrary library(kPixworks);
    return library;
}

int event_type_of(const psv& record) {
    psv member;
    return record.find("eventType", member) && member.type() == Int ? member.rInt() : 0;
}

using Samples = std::vector<uint16_t>;

std::vector<Samples> frames_of(const std::vector<psv>& records) {
    std::vector<Samples> frames;
    for (const psv& r : records) {
        if (event_type_of(r) != 1002) continue;
        const cArray& data = r["data"].rCa();
        EXPECT_EQ(data.type, Ushort);
        const uint16_t* s = reinterpret_cast<const uint16_t*>(data.data);
        frames.emplace_back(s, s + size_t(data.dx) * data.dy * data.dz);
    }
    return frames;
}

// frames/frameNNNN.ppm of the sequence, beside the JPEG files.
void write_ppm_frames(const RunDirectory& dir, const edge_scenes::EdgeSequence& s) {
    for (size_t k = 0; k < s.frames.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame%04d.ppm", static_cast<int>(k));
        const std::vector<uint8_t> rgb = s.frames[k].rgb8();
        std::ofstream(dir.path(name), std::ios::binary)
            << "P6\n"
            << s.frames[k].width << " " << s.frames[k].height << "\n255\n"
            << std::string(rgb.begin(), rgb.end());
    }
}

// What a chain of edge-image steps in the harness makes of a recorded stream
// (header, frames inline, end): the frames the last step passes on. `ocv`
// is added to the header as the stage that runs the steps adds its block.
std::vector<Samples> harness_frames(const std::vector<psv>& source,
                                    const std::vector<std::string>& steps,
                                    const std::function<void(psv&)>& ocv) {
    std::vector<std::unique_ptr<StepUnderTest>> chain;
    for (const std::string& step : steps)
        chain.push_back(std::make_unique<StepUnderTest>(pixworks(), step));
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        StepUnderTest* next = chain[i + 1].get();
        chain[i]->out.onItem = [next](psv& item) { next->put(item); };
    }
    std::vector<std::unique_ptr<TestFrame>> frames;
    int width = 0, height = 0;
    testing::internal::CaptureStdout();
    for (const psv& record : source) {
        psv item = deepCopy(record);
        const int type = event_type_of(record);
        if (type == 1001) {
            width = record["dataX"].rInt();
            height = record["dataY"].rInt();
            ocv(item);
        } else if (type == 1002) {
            frames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, width, height));
            const cArray& data = record["data"].rCa();
            std::copy(data.data, data.data + data.sizeOf(), frames.back()->pixels().data);
            item.remove("data", true);
            item.declare("handle", static_cast<int>(frames.back()->handle()), true);
        }
        chain.front()->put(item);
    }
    testing::internal::GetCapturedStdout();
    std::vector<Samples> out;
    for (const PassedItem* passed : chain.back()->out.ofType(1002)) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(passed->pixels.data);
        out.emplace_back(s, s + size_t(passed->pixels.dx) * passed->pixels.dy);
    }
    return out;
}

struct Source {
    const char* name;
    std::vector<std::string> steps;
    std::string load;
};

const Source kSources[] = {
    {"cjreadf", {"cjreadf"}, "frames/frame0000.jpg"},
    {"cjread and cyuv", {"cjread", "cyuv"}, "frames/frame0000.ppm"},
    {"cjread and c3t1", {"cjread", "c3t1"}, "frames/frame0000.ppm"},
    {"read of a recording", {"read"}, "recorded.rec"},
};

std::string load_block(const std::string& name) {
    return "  struct load { string name = \"" + name + "\" }\n";
}

struct EdgeStep {
    const char* name;
    std::string ocvText;
    std::function<void(psv&)> ocv;
};

void set_ocv(psv& header, const std::vector<std::pair<const char*, float>>& floats, int clear) {
    psv block;
    block.init(Struct);
    for (auto [key, value] : floats) block.declare(key, value, true);
    if (clear >= 0) block.declare("clear", clear, true);
    if (header.isFound("OCV")) header.remove("OCV", true);
    header.declare("OCV", block.rNs(), true);
}

// header.block = { int key = value }, replacing any such block.
void set_int_block(psv& header, const char* block, const char* key, int value) {
    psv members;
    members.init(Struct);
    members.declare(key, value, true);
    if (header.isFound(block)) header.remove(block, true);
    header.declare(block, members.rNs(), true);
}

const std::vector<EdgeStep>& edge_steps() {
    static const std::vector<EdgeStep> steps = {
        {"ccanny", "  struct OCV { float trh = 200.0 float trl = 100.0 }\n",
         [](psv& h) {
             set_ocv(h, {{"trh", 200.0f}, {"trl", 100.0f}}, -1);
         }},
        {"ccanny2a", "  struct OCV { int clear = 1 float trh = 200.0 float trl = 100.0 }\n",
         [](psv& h) {
             set_ocv(h, {{"trh", 200.0f}, {"trl", 100.0f}}, 1);
         }},
        {"ccanny2c", "  struct OCV { int clear = 1 }\n", [](psv& h) { set_ocv(h, {}, 1); }},
        {"cedge", "  struct edge { int lp0 = 1 }\n",
         [](psv& h) { set_int_block(h, "edge", "lp0", 1); }},
        {"cdeva", "  struct dev { int lp0 = 2 }\n",
         [](psv& h) { set_int_block(h, "dev", "lp0", 2); }},
        {"csegment", "", [](psv&) {}},
        {"ccanny2b", "  struct OCV { int clear = 1 }\n", [](psv& h) { set_ocv(h, {}, 1); }},
    };
    return steps;
}

constexpr int kFrames = 3;
constexpr int kWidth = 320, kHeight = 240;

// The facing plane of the edge scenes, its texture made of large blocks only,
// so that straight edges are many pixels long.
scene::PlaneSpec blockPlane() {
    scene::PlaneSpec plane = edge_scenes::facingPlane().planes()[0];
    plane.texture.cell = 0.5;
    plane.texture.blocks = 0.8;
    plane.texture.blobs = 0.0;
    plane.texture.lines = 0.0;
    return plane;
}

// Frames of the block plane moved `shift` pixels a frame sideways.
edge_scenes::EdgeSequence blockSequence(double shift) {
    const scene::SyntheticScene world({blockPlane()});
    edge_scenes::EdgeSequence s;
    s.camera = scene::Intrinsics::fromFieldOfView(kWidth, kHeight, edge_scenes::kFieldOfView);
    scene::RenderSpec spec;
    spec.supersample = 2;
    for (int k = 0; k < kFrames; ++k)
        s.frames.push_back(
            world.render(s.camera, edge_scenes::poseOf(s.camera, k, shift, 0.0), spec));
    return s;
}

class EdgeImagesThroughRun : public testing::Test {
protected:
    void SetUp() override {
        sequence = blockSequence(6.0);
        write_frames(dir, sequence);
        write_ppm_frames(dir, sequence);
        dir.write("record.txt",
                  stage_block({kPixworks}, {"cjreadf"}, load_block("frames/frame0000.jpg")));
        RunResult recorded = dir.run("-c record.txt -out recorded.rec");
        ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    }

    std::vector<psv> run_records(const std::string& configuration) {
        dir.write("run.txt", configuration);
        RunResult result = dir.run("-c run.txt -out out.rec");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return dir.records("out.rec");
    }

    edge_scenes::EdgeSequence sequence;
    RunDirectory dir{"edge_images"};
};

}  // namespace

TEST_F(EdgeImagesThroughRun, AfterEverySixteenBitSourceTheFramesEqualTheHarness) {
    for (const Source& source : kSources) {
        const std::vector<psv> input =
            run_records(stage_block({kPixworks}, source.steps, load_block(source.load)));
        ASSERT_EQ(frames_of(input).size(), size_t(kFrames)) << source.name;
        for (const EdgeStep& step : edge_steps()) {
            SCOPED_TRACE(std::string(step.name) + " after " + source.name);
            std::vector<std::string> steps = source.steps;
            steps.push_back(step.name);
            const std::vector<Samples> out = frames_of(run_records(
                stage_block({kPixworks}, steps, load_block(source.load) + step.ocvText)));
            const std::vector<Samples> expected = harness_frames(input, {step.name}, step.ocv);
            ASSERT_EQ(out.size(), size_t(kFrames));
            EXPECT_TRUE(out == expected);
            for (const Samples& frame : out) EXPECT_NE(frame, Samples(frame.size(), 0x8000));
        }
    }
}

// The bundled configurations: one step after cjreadf, and two pairs of
// stages: the second of one draws runs in place before ccanny exchanges the
// frame; the first of the other segments each frame, the second projects it
// in place, then cdeva and cedge exchange it.
TEST_F(EdgeImagesThroughRun, BundledConfigurationsAcrossTheRingEqualTheHarness) {
    const std::vector<psv> input = dir.records("recorded.rec");
    for (const EdgeStep& step : edge_steps()) {
        SCOPED_TRACE(step.name);
        const std::vector<Samples> out =
            frames_of(run_records(configuration(std::string("pixworks_") + step.name + ".txt")));
        EXPECT_TRUE(out == harness_frames(input, {step.name}, step.ocv));
    }
    struct TwoStages {
        const char* configuration;
        std::vector<std::string> steps;
        std::function<void(psv&)> keys;
    } rings[] = {
        {"pixworks_edge_images_two_stages.txt", {"ccanny2c", "ccanny"}, edge_steps()[0].ocv},
        {"pixworks_edge_contrast_two_stages.txt",
         {"csegment", "ccanny2b", "cdeva", "cedge"},
         [](psv& h) {
             set_int_block(h, "dev", "lp0", 1);
             set_int_block(h, "edge", "lp0", 2);
         }},
    };
    for (const TwoStages& ring : rings) {
        SCOPED_TRACE(ring.configuration);
        const std::vector<Samples> out = frames_of(run_records(configuration(ring.configuration)));
        ASSERT_EQ(out.size(), size_t(kFrames));
        EXPECT_TRUE(out == harness_frames(input, ring.steps, ring.keys));
    }
}

TEST_F(EdgeImagesThroughRun, RgbAndFloatStreamsAreRefusedNamingTheStep) {
    struct Case {
        const char* name;
        std::vector<std::string> source;
        const char* format;
    } cases[] = {{"RGB", {"cjread"}, "CPU::u_1x8"},
                 {"float", {"cjread", "cyuv", "cu2f"}, "CPU::f_1x32"}};
    for (const Case& c : cases) {
        for (const EdgeStep& step : edge_steps()) {
            SCOPED_TRACE(std::string(step.name) + " after " + c.name);
            std::vector<std::string> steps = c.source;
            steps.push_back(step.name);
            dir.write("run.txt",
                      stage_block({kPixworks}, steps, load_block("frames/frame0000.ppm")));
            RunResult result = dir.run("-c run.txt -out out.rec");
            EXPECT_EQ(result.status, 1);
            const std::string said = result.out + result.err;
            EXPECT_NE(said.find(std::string(step.name) + ": [dataFormat] is " + c.format +
                                ", the step takes u_1x16 or u_1x16n only"),
                      std::string::npos)
                << said;
        }
    }
}

namespace {

struct Segment {
    double x0, y0, x1, y1;
};

// The four sides of every block of the plane's texture, as frame k of
// blockSequence sees them.
std::vector<Segment> projectedBlockEdges(const edge_scenes::EdgeSequence& s, int k, double shift) {
    const scene::PlaneSpec plane = blockPlane();
    const scene::PlaneTexture texture(plane.texture, plane.sizeU, plane.sizeV);
    const scene::Pose pose = edge_scenes::poseOf(s.camera, k, shift, 0.0);
    auto image = [&](double u, double v, double& x, double& y) {
        const scene::Vec w{plane.origin.x + u * plane.axisU.x + v * plane.axisV.x,
                           plane.origin.y + u * plane.axisU.y + v * plane.axisV.y,
                           plane.origin.z + u * plane.axisU.z + v * plane.axisV.z};
        double depth = 0.0;
        scene::project(s.camera, pose, w, x, y, depth);
    };
    std::vector<Segment> edges;
    for (const scene::TextureFeature& f : texture.features()) {
        if (f.kind != scene::FeatureKind::block) continue;
        const double corners[5][2] = {
            {f.u0, f.v0}, {f.u1, f.v0}, {f.u1, f.v1}, {f.u0, f.v1}, {f.u0, f.v0}};
        for (int c = 0; c < 4; ++c) {
            Segment e{};
            image(corners[c][0], corners[c][1], e.x0, e.y0);
            image(corners[c + 1][0], corners[c + 1][1], e.x1, e.y1);
            edges.push_back(e);
        }
    }
    return edges;
}

double distanceTo(const Segment& e, double x, double y) {
    const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((x - e.x0) * dx + (y - e.y0) * dy) / length2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(x - (e.x0 + t * dx), y - (e.y0 + t * dy));
}

}  // namespace

// With "clear" the frames hold only the drawn runs: nearly all their pixels
// lie along the projected sides of the texture's blocks. ccanny2a follows
// Canny's one-pixel edges; ccanny2c marks the whole band on the bright side
// of an edge whose diamond reaches the dark side, pixel centres up to 2.5 px
// from the edge, so its runs lie up to that far off. Measured on these
// frames: ccanny2a 99.6 % within 1.5 px, ccanny2c 66 % within 1.5 px and
// 99 % within 2.5 px.
TEST_F(EdgeImagesThroughRun, DrawnRunsFollowTheBlockEdges) {
    struct Case {
        const char* step;
        double within;
    } cases[] = {{"ccanny2a", 1.5}, {"ccanny2c", 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::vector<Samples> out =
            frames_of(run_records(configuration(std::string("pixworks_") + c.step + ".txt")));
        ASSERT_EQ(out.size(), size_t(kFrames));
        int near = 0, drawn = 0;
        for (int k = 0; k < kFrames; ++k) {
            const std::vector<Segment> edges = projectedBlockEdges(sequence, k, 6.0);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if (out[k][size_t(y) * kWidth + x] == 0x8000) continue;
                    ++drawn;
                    double nearest = 1e9;
                    for (const Segment& e : edges) nearest = std::min(nearest, distanceTo(e, x, y));
                    near += nearest <= c.within;
                }
            }
        }
        EXPECT_GT(drawn, 3000);
        EXPECT_GE(near, 0.8 * drawn)
            << near << " of " << drawn << " run pixels within " << c.within << " px";
    }
}
