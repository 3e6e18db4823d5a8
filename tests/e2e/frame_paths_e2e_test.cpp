// Every kind of frame pixworks produces, taken by `run` along every path a
// frame can take (a ring by exchange, the next1 copy ring into a stage fed by
// two stages, an item file and each replay step, h2d and d2h, cbuff, the
// sender to a listener): the frames arrive whole, counted and in order, and the
// run ends with status 0. A frame kind's reference is the -out file of its
// source chain run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BIOfs.h"
#include "USock.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "framework/datamodel_memory_bio.h"
#include "jpeg_file.h"
#include "runner_harness.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;

namespace {

const std::string kPixworks = PIXWORKS_LIBRARY;
constexpr int kImages = 4, kWidth = 8, kHeight = 6;

// A frame as it arrives: element type, extent and bytes.
struct Frame {
    eType type = Empty;
    int dx = 0, dy = 0, dz = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Frame& other) const {
        return type == other.type && dx == other.dx && dy == other.dy && dz == other.dz && bytes == other.bytes;
    }
};

std::ostream& operator<<(std::ostream& os, const Frame& frame) {
    return os << frame.dx << " x " << frame.dy << " x " << frame.dz << " of type " << frame.type << ", "
              << frame.bytes.size() << " bytes";
}

int event_type(const psv& record) {
    psv member;
    return record.find("eventType", member) && member.type() == Int ? member.rInt() : 0;
}

// The frames of the data records, in order; the stream must hold exactly one
// end record, its last.
std::vector<Frame> frames_of(const std::vector<psv>& records) {
    std::vector<Frame> frames;
    EXPECT_FALSE(records.empty());
    for (size_t i = 0; i < records.size(); ++i) {
        int type = event_type(records[i]);
        if (type == 1003) {
            EXPECT_EQ(i + 1, records.size()) << "the end record comes last";
        }
        if (type != 1002) continue;
        const cArray& data = records[i]["data"].rCa();
        Frame frame{data.type, data.dx, data.dy, data.dz, {}};
        frame.bytes.assign(data.data, data.data + data.sizeOf());
        frames.push_back(frame);
    }
    if (!records.empty()) {
        EXPECT_EQ(event_type(records.back()), 1003);
    }
    return frames;
}

std::string text_struct(const std::string& name, const std::string& members) {
    return "  struct " + name + " { " + members + " }\n";
}

// Pixel (x, y) of image k, channel c: distinct values that differ between
// images and neighbouring pixels.
uint8_t image_byte(int k, int x, int y, int c) { return static_cast<uint8_t>(k * 50 + x * 9 + y * 23 + c * 71); }

std::vector<uint8_t> image_rgb(int k, int width, int height) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(image_byte(k, x, y, c));
    return rgb;
}

std::string numbered(const std::string& stem, int k, const std::string& extension) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", k);
    return stem + digits + extension;
}

// Numbered PPM and JPEG files of the images, and an item file of half frames.
void write_inputs(const RunDirectory& dir, int width, int height) {
    for (int k = 0; k < kImages; ++k) {
        std::vector<uint8_t> rgb = image_rgb(k, width, height);
        std::ofstream(dir.path(numbered("frame", k, ".ppm")), std::ios::binary)
            << "P6\n" << width << " " << height << "\n255\n" << std::string(rgb.begin(), rgb.end());
        ASSERT_EQ(write_JPEG_file(dir.path(numbered("frame", k, ".jpg")).c_str(), 95, width, height, true, rgb.data()), 1);
    }
    BIOfs out(dir.path("half.rec").c_str(), true);
    psv header;
    header.init(Struct);
    header.declare("eventType", 1001, true);
    header.declare("dataX", width, true);
    header.declare("dataY", height, true);
    header.declare("dataFormat", std::string("CPU::f_1x16"), true);
    header.write(&out);
    for (int k = 0; k < kImages; ++k) {
        psv item;
        item.init(Struct);
        item.declare("eventType", 1002, true);
        cArray data(Half, width, height, 1);
        half* samples = reinterpret_cast<half*>(data.data);
        for (int i = 0; i < width * height; ++i) samples[i] = half(static_cast<float>(k * 100 + i) / 8.0f);
        item.declare("data", data, true);
        item.write(&out);
    }
    psv end;
    end.init(Struct);
    end.declare("eventType", 1003, true);
    end.write(&out);
    out.close();
}

// The format of a recorded stream and the arrays of its frames.
struct StreamFormat {
    const char* name;
    eType element;
    int channels;
};

// A recording of one stream per format, all of one size, each of two frames
// of distinct bytes; returns the frames as they were written.
std::vector<Frame> write_streams(const std::string& path,
                                 const std::vector<StreamFormat>& formats) {
    BIOfs out(path.c_str(), true);
    std::vector<Frame> written;
    for (const StreamFormat& format : formats) {
        psv header;
        header.init(Struct);
        header.declare("eventType", 1001, true);
        header.declare("dataX", kWidth, true);
        header.declare("dataY", kHeight, true);
        header.declare("dataFormat", std::string(format.name), true);
        header.write(&out);
        for (int k = 0; k < 2; ++k) {
            cArray data(format.element, format.channels * kWidth, kHeight, 1);
            for (int i = 0; i < data.sizeOf(); ++i)
                data.data[i] = static_cast<uint8_t>(written.size() * 37 + i * 5);
            psv item;
            item.init(Struct);
            item.declare("eventType", 1002, true);
            item.declare("data", data, true);
            item.write(&out);
            Frame frame{data.type, data.dx, data.dy, data.dz, {}};
            frame.bytes.assign(data.data, data.data + data.sizeOf());
            written.push_back(frame);
        }
    }
    psv end;
    end.init(Struct);
    end.declare("eventType", 1003, true);
    end.write(&out);
    out.close();
    return written;
}

// A source chain: the steps that make one kind of frame, and their keys.
struct FrameKind {
    const char* name;
    std::vector<std::string> steps;
    std::string keys;
};

const std::vector<FrameKind>& frame_kinds() {
    static const std::vector<FrameKind> kinds = {
        {"RGB from cjread", {"cjread"}, text_struct("load", "string name = \"frame0000.ppm\"")},
        {"RGB from crgb", {"cjread", "cyuv", "crgb"}, text_struct("load", "string name = \"frame0000.ppm\"")},
        {"YUYV16 from cyuv", {"cjread", "cyuv"}, text_struct("load", "string name = \"frame0000.ppm\"")},
        {"YUYV16 from cjreadf", {"cjreadf"}, text_struct("load", "string name = \"frame0000.jpg\"")},
        {"float from cu2f", {"cjread", "cyuv", "cu2f"}, text_struct("load", "string name = \"frame0000.ppm\"")},
        {"half from readd and d2h", {"readd", "d2h"}, text_struct("load", "string name = \"half.rec\"")},
        {"one-channel 16-bit from c3t1", {"cjread", "c3t1"}, text_struct("load", "string name = \"frame0000.ppm\"")},
    };
    return kinds;
}

std::vector<std::string> joined(std::vector<std::string> steps, const std::vector<std::string>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

std::string single_stage(const FrameKind& kind, const std::vector<std::string>& more, const std::string& keys = "") {
    return stage_block({kPixworks}, joined(kind.steps, more), kind.keys + keys);
}

std::string merge_stage(const std::string& members = "") { return stage_block({"", kPixworks}, {"merge"}, members); }

// Reads everything one peer sends, on a thread of its own. Ask for the
// records only after the sending run has ended.
class Listener {
public:
    Listener()
        : socket(0), reader([this] {
              USock peer(socket.accept(), true);
              accepted = true;
              char byte = 0;
              while (peer.sock_read(&byte, 1) == 1) received.push_back(static_cast<uint8_t>(byte));
          }) {}
    ~Listener() { finish(); }
    // The records received once the peer has closed.
    std::vector<psv> records() {
        finish();
        MemoryBIO bytes(received);
        std::vector<psv> found;
        while (bytes.left() > 0) {
            psv record;
            record.read(&bytes);
            found.push_back(record);
        }
        return found;
    }
    int port() const { return socket.localPort(); }

private:
    // Joins the reader; a run that never connected is stood in for by an
    // empty connection, so the reader never waits for ever.
    void finish() {
        if (!reader.joinable()) return;
        if (!accepted) USock poke("127.0.0.1", port());
        reader.join();
    }

    USock socket;
    std::atomic<bool> accepted{false};
    std::vector<uint8_t> received;
    std::thread reader;
};

class FramePaths : public testing::Test {
protected:
    void SetUp() override { write_inputs(dir, kWidth, kHeight); }

    // Runs the configuration and returns the frames of its -out file.
    std::vector<Frame> frames_through(const std::string& configuration, const std::string& arguments = "") {
        dir.write("run.txt", configuration);
        RunResult result = dir.run("-c run.txt -out out.rec " + arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return frames_of(dir.records("out.rec"));
    }

    // The frames of the kind's source chain alone.
    std::vector<Frame> reference(const FrameKind& kind) {
        std::vector<Frame> frames = frames_through(single_stage(kind, {}));
        EXPECT_EQ(frames.size(), static_cast<size_t>(kImages));
        return frames;
    }

    // For every frame kind: the frames that `path` delivers equal `expected`
    // of the kind's reference.
    void expect_every_kind(const std::function<std::vector<Frame>(const FrameKind&)>& path,
                           const std::function<std::vector<Frame>(const std::vector<Frame>&)>& expected) {
        for (const FrameKind& kind : frame_kinds()) {
            SCOPED_TRACE(kind.name);
            std::vector<Frame> direct = reference(kind);
            EXPECT_EQ(path(kind), expected(direct));
        }
    }

    static std::vector<Frame> same(const std::vector<Frame>& frames) { return frames; }

    RunDirectory dir{"frame_paths"};
};

}  // namespace

TEST_F(FramePaths, ExchangeRingToTheNextStage) {
    expect_every_kind([&](const FrameKind& kind) { return frames_through(single_stage(kind, {}) + merge_stage()); },
                      same);
}

TEST_F(FramePaths, Next1CopyRingIntoAStageFedByTwoStages) {
    // Stage 0 feeds stage 1 by exchange and stage 2 by copy; stage 1 feeds
    // stage 2 too, so every frame arrives twice, each copy whole.
    expect_every_kind(
        [&](const FrameKind& kind) {
            std::vector<Frame> frames =
                frames_through(single_stage(kind, {}, "  int next1 = 1\n") + merge_stage() + merge_stage());
            std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.bytes < b.bytes; });
            return frames;
        },
        [](const std::vector<Frame>& direct) {
            std::vector<Frame> twice = direct;
            twice.insert(twice.end(), direct.begin(), direct.end());
            std::sort(twice.begin(), twice.end(), [](const Frame& a, const Frame& b) { return a.bytes < b.bytes; });
            return twice;
        });
}

// A stage fed by two stages whose frames differ in size (cdown1 on one way)
// or format (crgb) cannot carry both under one header: the run fails naming
// both shapes, and no frame arrives under a header of another shape.
TEST_F(FramePaths, StageFedByTwoStagesOfOtherFramesRefusesTheSecondShape) {
    struct Case {
        const char* name;
        const char* step;
        const char* second;
    };
    const Case cases[] = {
        {"another size", "cdown1", "4 x 3 u_1x16"},
        {"another format", "crgb", "8 x 6 u_1x8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("run.txt", single_stage(frame_kinds()[2], {}, "  int next1 = 1\n") +
                                 stage_block({"", kPixworks}, {"merge", c.step}) + merge_stage());
        RunResult result = dir.run("-c run.txt -out out.rec");
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const std::string said = result.out + result.err;
        EXPECT_NE(said.find("run failed: stageBulder02_: the stage's inputs bring frames of "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("8 x 6 u_1x16"), std::string::npos) << said;
        EXPECT_NE(said.find(c.second), std::string::npos) << said;
        EXPECT_EQ(said.find("does not fit"), std::string::npos) << said;
        int width = 0, height = 0;
        for (const psv& record : dir.records("out.rec")) {
            if (event_type(record) == 1001) {
                width = record["dataX"].rInt();
                height = record["dataY"].rInt();
            } else if (event_type(record) == 1002) {
                EXPECT_EQ(record["data"].rCa().dx, width);
                EXPECT_EQ(record["data"].rCa().dy, height);
            }
        }
        EXPECT_EQ(event_type(dir.records("out.rec").back()), 1003);
    }
}

// A later stage whose block declares its frames instead of starting with
// merge keeps its own settings for the headers of its input, as its steps
// found them in the block before they changed it (cdown1 marks a block
// without "dataFormat" 1004).
TEST_F(FramePaths, StageDeclaringItsFramesKeepsItsSettingsForTheHeadersOfItsInput) {
    struct Case {
        const char* name;
        const char* step;
        std::string block;
        int width;  // of the frames that arrive
    };
    const Case cases[] = {
        {"cjwrite and its settings", "cjwrite",
         "  int dataX = 8 int dataY = 6 string dataFormat = \"CPU::u_1x16\"\n" +
             text_struct("cjwrite", "string name = \"out0000.ppm\""),
         kWidth},
        {"a block without dataFormat", "cdown1", "  int dataX = 8 int dataY = 6\n", kWidth / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("run.txt",
                  single_stage(frame_kinds()[2], {}) + stage_block({kPixworks}, {c.step}, c.block));
        RunResult result = dir.run("-c run.txt -out out.rec");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        std::vector<Frame> frames = frames_of(dir.records("out.rec"));
        ASSERT_EQ(frames.size(), static_cast<size_t>(kImages));
        for (const Frame& frame : frames) EXPECT_EQ(frame.dx, c.width);
    }
    for (int k = 0; k < kImages; ++k) EXPECT_TRUE(dir.exists(numbered("out", k, ".ppm"))) << k;
}

TEST_F(FramePaths, ItemFileReplayedByEveryReplayStep) {
    struct Replay {
        const char* name;
        std::vector<std::string> steps;
        bool fromCommandLine;  // the file comes with -in
    };
    const Replay replays[] = {{"read", {"read"}, false}, {"reads", {"reads"}, true}, {"readd", {"readd", "d2h"}, false}};
    for (const Replay& replay : replays) {
        SCOPED_TRACE(replay.name);
        expect_every_kind(
            [&](const FrameKind& kind) {
                dir.write("record.txt", single_stage(kind, {"filesaver"}, text_struct("save", "string name = \"kind.rec\"")));
                RunResult recorded = dir.run("-c record.txt");
                EXPECT_EQ(recorded.status, 0) << recorded.out << recorded.err;
                std::string load = replay.fromCommandLine ? "string name = \"elsewhere.rec\"" : "string name = \"kind.rec\"";
                return frames_through(stage_block({kPixworks}, replay.steps, text_struct("load", load)),
                                      replay.fromCommandLine ? "-in kind.rec" : "");
            },
            same);
    }
}

TEST_F(FramePaths, HostToDeviceAndBack) {
    expect_every_kind([&](const FrameKind& kind) { return frames_through(single_stage(kind, {"h2d", "d2h"})); }, same);
}

// d2h takes each stream's frames in the format its header names: also when a
// later header keeps the size and changes the format, and when the stage's
// own block, naming no format, set the step up first.
TEST_F(FramePaths, D2hTakesEveryFormatOfAStreamOfOneSize) {
    const std::vector<Frame> written = write_streams(
        dir.path("formats.rec"),
        {{"CPU::f_1x16", Half, 1}, {"CPU::u_1x16", Ushort, 1}, {"CPU::u_1x8", Uchar, 3}});
    const std::string load = text_struct("load", "string name = \"formats.rec\"");
    const std::string size = "  int dataX = " + std::to_string(kWidth) +
                             "\n  int dataY = " + std::to_string(kHeight) + "\n";
    struct Case {
        const char* name;
        std::string configuration;
    };
    const Case cases[] = {
        {"replayed in one stage", stage_block({kPixworks}, {"readd", "d2h"}, load)},
        {"in a later stage set up by its own block",
         stage_block({kPixworks}, {"readd"}, load) + stage_block({kPixworks}, {"d2h"}, size)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frames_through(c.configuration), written);
    }
}

TEST_F(FramePaths, HeldByCbuffAndConvertedAfterwards) {
    for (int size : {1, 3}) {
        SCOPED_TRACE(size);
        expect_every_kind(
            [&](const FrameKind& kind) {
                return frames_through(single_stage(kind, {"cbuff"}, text_struct("Buff", "int Size = " + std::to_string(size))));
            },
            same);
    }
    // The chain that once lost every second frame: RGB held by cbuff, then
    // made video again.
    std::vector<Frame> video = reference(frame_kinds()[2]);
    std::vector<Frame> again = frames_through(
        stage_block({kPixworks}, {"cjread", "cyuv", "crgb", "cbuff", "cyuv"},
                    text_struct("load", "string name = \"frame0000.ppm\"") + text_struct("Buff", "int Size = 1")));
    ASSERT_EQ(again.size(), video.size());
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].bytes.size(), video[i].bytes.size());
}

TEST_F(FramePaths, SentToAListenerOn127001) {
    expect_every_kind(
        [&](const FrameKind& kind) {
            Listener listener;
            std::vector<Frame> out = frames_through(single_stage(kind, {"sender"}, text_struct("sender", "string host = \"127.0.0.1\" int port = 1")),
                                                    "-port " + std::to_string(listener.port()));
            std::vector<Frame> sent = frames_of(listener.records());
            EXPECT_EQ(out, sent) << "the frames sent are the frames passed on";
            return sent;
        },
        same);
}

// Full-HD RGB frames given back upstream by cbuff and the sender once
// overflowed crgb's output rows.
TEST(FramePathsFullHd, RgbFramesHandedBackUpstreamStayWhole) {
    RunDirectory dir("frame_paths_hd");
    write_inputs(dir, 1920, 1080);
    const std::string load = text_struct("load", "string name = \"frame0000.ppm\"");
    dir.write("plain.txt", stage_block({kPixworks}, {"cjread", "cyuv", "crgb"}, load));
    ASSERT_EQ(dir.run("-c plain.txt -out plain.rec").status, 0);
    std::vector<Frame> plain = frames_of(dir.records("plain.rec"));
    ASSERT_EQ(plain.size(), static_cast<size_t>(kImages));
    EXPECT_EQ(plain[0].dx, 3 * 1920);

    struct Case {
        const char* name;
        std::vector<std::string> tail;
        std::string keys;
    };
    const Case cases[] = {
        {"cbuff of one slot", {"cbuff"}, text_struct("Buff", "int Size = 1")},
        {"sender with no listener", {"sender"}, text_struct("sender", "string host = \"127.0.0.1\" int port = 9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("tail.txt", stage_block({kPixworks}, joined({"cjread", "cyuv", "crgb"}, c.tail), load + c.keys));
        RunResult result = dir.run("-c tail.txt -out tail.rec");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(frames_of(dir.records("tail.rec")), plain);
    }
}

// Failures that a step reports and goes on from, or that a step holding items
// once swallowed, end the run with status 1; messages name the key or file.
TEST(RunStatus, FailuresEndTheRunWithStatus1AndSayWhat) {
    RunDirectory dir("run_status");
    write_inputs(dir, kWidth, kHeight);
    std::ofstream(dir.path("tall0000.ppm"), std::ios::binary) << "P6\n1 16385\n255\n"
                                                              << std::string(3 * 16385, '\x40');
    const std::string load = text_struct("load", "string name = \"frame0000.ppm\"");
    struct Case {
        const char* name;
        std::string configuration;
        const char* said;  // in standard output or standard error
        int frames;        // data items in -out; -1: not checked
    };
    const Case cases[] = {
        {"cjwrite into a missing directory",
         stage_block({kPixworks}, {"cjread", "cjwrite"},
                     load + text_struct("cjwrite", "string name = \"missing/o0000.ppm\"")),
         "missing/o0000.ppm was not written", kImages},
        {"cdump on a full disk",
         stage_block({kPixworks}, {"cjread", "cyuv", "cdump"},
                     load + text_struct("dump", "int row = 1 string name = \"/dev/full\"") +
                         "  int numberOfViews = 1\n"),
         "cdump: writing /dev/full failed", -1},
        {"a later step refusing what cbuff holds",
         stage_block({kPixworks}, {"cjread", "cbuff", "d2h"},
                     load + text_struct("Buff", "int Size = 2")),
         "d2h: [data] not found", 0},
        {"a replay file that does not exist",
         stage_block({kPixworks}, {"read"}, text_struct("load", "string name = \"nosuch.rec\"")),
         "Reader: [load.name] nosuch.rec cannot be opened for reading", -1},
        {"a set-up value of the wrong type",
         stage_block({kPixworks}, {"cjread", "cbuff"},
                     load + text_struct("Buff", "string Size = \"2\"")),
         "cbuff: [Size] is of type string, it must be of type int", -1},
        {"camera frames beyond the size limit",
         stage_block(
             {kPixworks}, {"ccap"},
             "  int dataX = 16385 int dataY = 4\n" + text_struct("capture", "int count_max = 2")),
         "CPUCap: [dataX] is 16385, it must lie in 0 to 16384", -1},
        {"an image file beyond the size limit",
         stage_block({kPixworks}, {"cjread"},
                     text_struct("load", "string name = \"tall0000.ppm\"")),
         "frame size: [dataY] is 16385, it must lie in 0 to 16384", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("run.txt", c.configuration);
        RunResult result = dir.run("-c run.txt -out out.rec");
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << result.out << result.err;
        if (c.frames >= 0) {
            EXPECT_EQ(frames_of(dir.records("out.rec")).size(), static_cast<size_t>(c.frames));
        }
    }
}

// ccap hands its last frame on as the end item; after a step that changes the
// frame, the end still passes the ring without a word, and the run ends 0.
TEST(FramePathsCapture, EndItemOfCcapPassesTheRingAfterAStepThatChangesTheFrame) {
    RunDirectory dir("frame_paths_ccap");
    for (const char* step : {"cdown1", "crgb"}) {
        SCOPED_TRACE(step);
        dir.write("run.txt", stage_block({kPixworks}, {"ccap", step},
                                         "  int dataX = 8 int dataY = 4\n" +
                                             text_struct("capture", "int count_max = 3")));
        RunResult result = dir.run("-c run.txt -out out.rec");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find(" err\n"), std::string::npos) << result.out;
        std::vector<psv> records = dir.records("out.rec");
        EXPECT_EQ(frames_of(records).size(), 3u);
        ASSERT_FALSE(records.empty());
        EXPECT_FALSE(records.back().isFound("handle"));
        EXPECT_FALSE(records.back().isFound("data"));
    }
}

// ccorner5 takes 16-bit frames: after each source of them, every frame leaves
// with its corner members.
TEST_F(FramePaths, CornersAfterEverySixteenBitSource) {
    const std::string keys = "  int cpu_base = 0\n" + text_struct("corner", "int threshold = 8");
    for (const FrameKind& kind : frame_kinds()) {
        if (std::string(kind.name).find("16") == std::string::npos) continue;
        SCOPED_TRACE(kind.name);
        dir.write("run.txt", single_stage(kind, {"ccorner5"}, keys));
        RunResult result = dir.run("-c run.txt -out out.rec");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        std::vector<psv> records = dir.records("out.rec");
        int data = 0;
        for (const psv& record : records) {
            if (event_type(record) != 1002) continue;
            ++data;
            for (const char* member : {"vert", "vertAttr", "verti"}) EXPECT_TRUE(record.isFound(member)) << member;
        }
        EXPECT_EQ(data, kImages);
    }
}

// A step that takes frames of some formats only refuses a stream of another
// at set-up, naming itself, the stream's format and what it takes, instead of
// failing on every frame.
TEST_F(FramePaths, StepsRefuseAStreamOfAFormatTheyDoNotTake) {
    struct Step {
        const char* name;
        std::vector<std::string> takes;  // "dataFormat" names taken
    };
    const Step steps[] = {
        {"crgb", {"CPU::u_1x16"}},
        {"c3f", {"CPU::u_1x16"}},
        {"cyuv", {"CPU::u_1x8"}},
        {"c3t1", {"CPU::u_1x8"}},
        {"cu2f", {"CPU::u_1x16"}},
        {"cf2u", {"CPU::f_1x32"}},
        {"cdown1", {"CPU::u_1x16"}},
        {"ccorner5", {"CPU::u_1x16", "CPU::f_1x16"}},
        {"ccanny5", {"CPU::u_1x16"}},
        {"ccanny7", {"CPU::u_1x16"}},
        {"ccanny5old", {"CPU::u_1x16"}},
        {"ccanny", {"CPU::u_1x16"}},
        {"ccanny2a", {"CPU::u_1x16"}},
        {"ccanny2c", {"CPU::u_1x16"}},
        {"c2rege5", {"CPU::u_1x16"}},
        {"cjwrite", {"CPU::u_1x8", "CPU::u_1x16"}},
    };
    const std::string keys =
        "  int cpu_base = 0\n" + text_struct("cjwrite", "string name = \"written0000.ppm\"");
    for (const FrameKind& kind : frame_kinds()) {
        dir.write("run.txt", single_stage(kind, {}));
        ASSERT_EQ(dir.run("-c run.txt -out out.rec").status, 0);
        const std::string format = dir.records("out.rec").front()["dataFormat"].rString();
        for (const Step& step : steps) {
            if (std::find(step.takes.begin(), step.takes.end(), format) != step.takes.end())
                continue;
            SCOPED_TRACE(std::string(step.name) + " after " + kind.name);
            dir.write("run.txt", single_stage(kind, {step.name}, keys));
            RunResult result = dir.run("-c run.txt -out out.rec");
            EXPECT_EQ(result.status, 1) << result.out << result.err;
            const std::string said = result.out + result.err;
            EXPECT_NE(said.find(std::string(step.name) + ": [dataFormat] is " + format +
                                ", the step takes "),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("does not fit"), std::string::npos) << said;
        }
    }
}
