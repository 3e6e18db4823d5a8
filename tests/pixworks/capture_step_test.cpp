// The camera source ccap1 on the synthetic capture source: frames through the
// queue, their conversion to YUYV16, the end of the stream and set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "capture_rig.h"
#include "capture_test_frames.h"

namespace {

// Every word of a passed frame against the frame it carries.
void expect_frame_words(const PassedItem& passed, int index, bool jpeg) {
    // ASSERT leaves just this function, so a frame without pixels is reported and the calling test
    // goes on.
    ASSERT_TRUE(passed.hasPixels);
    const cArray& pixels = passed.pixels;
    ASSERT_EQ(pixels.type, Ushort);
    int wrong = 0;
    for (int y = 0; y < pixels.dy; ++y) {
        for (int x = 0; x < pixels.dx; ++x) {
            uint16_t got = sample_at<uint16_t>(pixels, x, y);
            uint16_t want = jpeg ? mjpeg_test_word(index, x, y) : yuyv_test_word(index, x, y);
            // JPEG is lossy, so the two bytes of a word are compared separately, each within the
            // tolerance. Comparing whole words would not work, since a difference of 1 in the high
            // byte counts as 256. Raw YUY2 frames must match exactly.
            bool close = jpeg ? std::abs((got & 0xFF) - (want & 0xFF)) <= kJpegTolerance &&
                                    std::abs((got >> 8) - (want >> 8)) <= kJpegTolerance
                              : got == want;
            // The counter rises for wrong pixels only, and just the first three are printed, so a
            // wholly wrong frame does not flood the log.
            if (!close && wrong++ < 3)
                ADD_FAILURE() << "frame " << index << " pixel " << x << "," << y << ": " << got;
        }
    }
}

// Indices of the frames the collector received with `eventType` and a handle.
std::vector<int> frame_indices(const Collector& out, int eventType, bool jpeg) {
    std::vector<int> indices;
    for (const PassedItem* passed : out.ofType(eventType)) {
        // The stage's own end item has no pixels and is left out, so a list for CT_END holds end
        // frames alone.
        if (passed->hasPixels) indices.push_back(test_frame_index(passed->pixels, jpeg));
    }
    return indices;
}

}  // namespace

TEST(CaptureStep, PassesCountMaxFramesThenTheEndFrameThenTheStagesOwnEnd) {
    for (int countMax : {0, 3}) {
        SCOPED_TRACE("count_max " + std::to_string(countMax));
        CaptureRig rig(TestCaptureSettings{});
        psv stage = stage_item();
        int calls = 0;
        std::string output = stdout_of([&] {
            psv header = capture_header(16, 8, countMax);
            rig.step.put(header);
            // One frame is released before each call, so the queue does not overflow and frame i
            // of the source arrives as passed item 1 + i.
            calls = run_stage(rig.step, stage, 50, [&] { rig.source->allow(1); });
        });
        // With count_max 3, calls one to three pass data. The fourth passes the end frame and
        // marks the stage's item as ended, which stops the loop.
        EXPECT_EQ(calls, countMax + 1);
        EXPECT_EQ(event_type(stage), CT_END);

        const auto& passed = rig.out.passed;
        // For count_max 3 that is 6 items: the header, three data frames, the end frame and the
        // stage's own end. For 0 it is 3, as the very first frame is already the end frame.
        ASSERT_EQ(passed.size(), static_cast<size_t>(countMax) + 3) << output;
        EXPECT_EQ(passed.front().eventType, CT_HEADER);
        for (int i = 0; i <= countMax; ++i) {
            const PassedItem& frame = passed[1 + i];
            EXPECT_EQ(frame.eventType, i < countMax ? CT_DATA : CT_END);
            EXPECT_EQ(frame.item["stage"].rInt(), 7) << "a copy of the stage's item";
            expect_frame_words(frame, i, false);
        }
        const PassedItem& stageEnd = passed.back();
        EXPECT_EQ(stageEnd.eventType, CT_END);
        // The handle is put on a copy for each frame. Were it written to the stage's own item,
        // this last item would carry it too.
        EXPECT_FALSE(stageEnd.item.isFound("handle")) << "the stage's own item ends the chain";
        EXPECT_NE(output.find("  flush CPUCap1 \"flush CPUCap1\"\n"), std::string::npos) << output;
        EXPECT_NE(output.find("   CPUCap1 time = "), std::string::npos) << output;
        EXPECT_EQ(rig.source->connectedNow(), 0) << "flush stops the device";
    }
}

// The header asks for 32 x 24 while the device gives 48 x 16. Later steps size themselves from the
// header, so it must be corrected before it is passed on.
TEST(CaptureStep, DeviceSizeOverridesTheHeaderAndTheFormatIsDeclared) {
    struct Case {
        const char* name;
        const char* format;  // "dataFormat" of the header, or none
        const char* passedFormat;
    } cases[] = {{"no format", nullptr, "CPU::u_1x16"},
                 {"float format kept", "CPU::f_1x32", "CPU::f_1x32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCaptureSettings settings;
        settings.width = 48;
        settings.height = 16;
        CaptureRig rig(settings);
        psv stage = stage_item();
        stdout_of([&] {
            psv header = capture_header(32, 24, 1);
            if (c.format != nullptr) header.declare("dataFormat", std::string(c.format), true);
            rig.step.put(header);
            run_stage(rig.step, stage, 10, [&] { rig.source->allow(1); });
        });
        // Guards the indexing below; a full run with count_max 1 passes four items.
        ASSERT_GE(rig.out.passed.size(), 3u);
        const psv& header = rig.out.passed.front().item;
        EXPECT_EQ(header["dataX"].rInt(), 48);
        EXPECT_EQ(header["dataY"].rInt(), 16);
        // The format is filled in only when the header has none. With "CPU::f_1x32" kept, the
        // frame itself still holds 16-bit words, which expect_frame_words asserts.
        EXPECT_EQ(header["dataFormat"].rString(), c.passedFormat);
        EXPECT_EQ(header["VideoFormat"].rString(), "YUYV16");
        const PassedItem& frame = rig.out.passed[1];
        ASSERT_TRUE(frame.hasPixels);
        EXPECT_EQ(frame.pixels.dx, 48);
        EXPECT_EQ(frame.pixels.dy, 16);
        expect_frame_words(frame, 0, false);
    }
}

// Many motion JPEG cameras leave the Huffman tables out of their frames and rely on the decoder to
// know the standard ones. Both kinds of frame must decode.
TEST(CaptureStep, MotionJpegFramesWithOrWithoutHuffmanTablesDecodeToTheirWords) {
    std::vector<cArray> firstFrames;
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "without Huffman tables" : "with Huffman tables");
        TestCaptureSettings settings;
        settings.stripHuffmanTables = strip;
        CaptureRig rig(settings);
        psv stage = stage_item();
        std::string output = stdout_of([&] {
            psv header = capture_header(64, 48, 2, true);
            rig.step.put(header);
            run_stage(rig.step, stage, 10, [&] { rig.source->allow(1); });
        });
        // Shows that the header's "jpeg" setting reached the device as a motion JPEG request.
        EXPECT_EQ(rig.source->lastFormatAsked().biCompression, kCodeMJPG);
        EXPECT_EQ(output.find("tinyjpeg_get_errorstring"), std::string::npos) << output;
        EXPECT_NE(output.find(" time_count() - start0\n"), std::string::npos);
        std::vector<const PassedItem*> frames = rig.out.ofType(CT_DATA);
        ASSERT_EQ(frames.size(), 2u);
        for (int i = 0; i < 2; ++i) expect_frame_words(*frames[i], i, true);
        firstFrames.push_back(frames[0]->pixels);
    }
    ASSERT_EQ(firstFrames.size(), 2u);
    // No tolerance here: both runs decode the same frame 0, and with equal tables the results must
    // agree byte for byte.
    EXPECT_EQ(std::memcmp(firstFrames[0].getOffset(0, 0, 0), firstFrames[1].getOffset(0, 0, 0),
                          firstFrames[0].sizeOf()),
              0)
        << "the standard tables decode exactly what the frame's own tables do";
}

TEST(CaptureStep, BurstOfFramesLeavesOnlyTheNewestAndShowsTheStageFellBehind) {
    CaptureRig rig(TestCaptureSettings{});
    psv stage = stage_item();
    std::string output = stdout_of([&] {
        psv header = capture_header(16, 8, 5);
        rig.step.put(header);
        rig.source->allow(5);
        // The stage takes nothing until all five frames are delivered; taking earlier would change
        // both the drop count and the marks in the output.
        ASSERT_TRUE(rig.source->waitDelivered(5));
        rig.step.put(stage);
    });
    // Frames are numbered from 0, so the fifth is 4.
    EXPECT_EQ(frame_indices(rig.out, CT_DATA, false), std::vector<int>{4});
    // Five delivered and one passed leaves 4 dropped.
    EXPECT_EQ(rig.step.framesDropped(), 4u);
    size_t burst = output.find("\niii");
    ASSERT_NE(burst, std::string::npos) << output;
    // The queue holds 1, 2, 3, 3 and 3 frames after the five pushes, so the last three each print
    // an i. The match is four characters long with its line break, which makes burst + 4 the
    // character after them.
    EXPECT_NE(output[burst + 4], 'i') << "one i per frame that found more than two waiting";
    // The end item makes the step flush and stop its device, with the printing kept out of the
    // test log.
    stdout_of([&] {
        psv end = make_end();
        rig.step.put(end);
    });
}

// A damaged frame is skipped and does not count towards count_max. With frame 1 broken and a limit
// of 2, frames 0 and 2 are the data and frame 3 becomes the end frame. Surplus bytes are cut off
// instead: a 16 x 8 frame needs 256 bytes, and the 1280 extra ones must not change the picture.
TEST(CaptureStep, FramesThatAreShortBrokenOrLongAreSkippedOrCut) {
    struct Case {
        const char* name;
        bool jpeg;
        std::set<int> broken;
        size_t extraBytes;
        std::vector<int> data;  // indices of the data frames passed
        int endFrame;
        const char* message;
    } cases[] = {
        {"short YUY2 frame", false, {1}, 0, {0, 2}, 3, "short YUY2 frame skipped"},
        {"truncated JPEG frame", true, {1}, 0, {0, 2}, 3, "tinyjpeg_get_errorstring(pjpeg)"},
        {"long YUY2 frames", false, {}, 16 * 8 * 10, {0, 1}, 2, nullptr},
        {"long JPEG frames", true, {}, 64 * 48 * 10, {0, 1}, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCaptureSettings settings;
        settings.brokenFrames = c.broken;
        settings.extraBytes = c.extraBytes;
        CaptureRig rig(settings);
        psv stage = stage_item();
        std::string output = stdout_of([&] {
            psv header = c.jpeg ? capture_header(64, 48, 2, true) : capture_header(16, 8, 2);
            rig.step.put(header);
            run_stage(rig.step, stage, 10, [&] { rig.source->allow(1); });
        });
        EXPECT_EQ(frame_indices(rig.out, CT_DATA, c.jpeg), c.data) << output;
        std::vector<int> ends = frame_indices(rig.out, CT_END, c.jpeg);
        // A single entry, because the stage's own end carries no pixels.
        EXPECT_EQ(ends, std::vector<int>{c.endFrame});
        for (const PassedItem* frame : rig.out.ofType(CT_DATA)) {
            // The index is read from the picture itself, since after a skip the position in the
            // list no longer matches: the second data frame is number 2.
            expect_frame_words(*frame, test_frame_index(frame->pixels, c.jpeg), c.jpeg);
        }
        if (c.message != nullptr) {
            EXPECT_NE(output.find(c.message), std::string::npos) << output;
        }
    }
}

TEST(CaptureStep, SourceThatFallsSilentEndsTheStreamAfterTheTimeout) {
    TestCaptureSettings settings;
    // The source goes silent after two frames, however many more are allowed, so count_max 10 is
    // out of reach and the timeout of 1 second has to end the stream.
    settings.frameLimit = 2;
    CaptureRig rig(settings);
    psv stage = stage_item();
    int calls = 0;
    std::string output = stdout_of([&] {
        psv header = capture_header(16, 8, 10, false, 1);
        rig.step.put(header);
        calls = run_stage(rig.step, stage, 50, [&] { rig.source->allow(1); });
    });
    // Two calls pass frames; the third waits out the timeout and marks the stage's item as ended.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(frame_indices(rig.out, CT_DATA, false), (std::vector<int>{0, 1}));
    // A stream ended by count_max gives two ends, the first with a picture. Here there is no
    // picture to send, so later steps must cope with an end that has no handle.
    ASSERT_EQ(rig.out.count(CT_END), 1);
    EXPECT_FALSE(rig.out.passed.back().item.isFound("handle"))
        << "the stage's own item ends the stream";
    EXPECT_NE(output.find("no frame for 1 sec ccap1 ends the stream\n"), std::string::npos)
        << output;
    EXPECT_EQ(rig.source->connectedNow(), 0);
}

// Covers a failure in opening the device and one in starting it. Both must reach the caller as the
// same C string that the step prints with "thrname".
TEST(CaptureStep, DeviceThatDoesNotOpenFailsTheSetUpWithItsReason) {
    struct Case {
        const char* failingCall;
        const char* text;
    } cases[] = {{"connect", "error init WM_CAP_DRIVER_CONNECT test device 0"},
                 {"startStreaming", "WM_CAP_SEQUENCE_NOFILE "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCall);
        TestCaptureSettings settings;
        settings.failingCall = c.failingCall;
        CaptureRig rig(settings);
        std::string thrown;
        std::string output = stdout_of([&] {
            psv header = capture_header(16, 8, 3);
            try {
                rig.step.put(header);
            } catch (const char* text) {
                thrown = text;
            }
        });
        EXPECT_EQ(thrown, c.text);
        EXPECT_NE(output.find(std::string(c.text) + " thrname\n"), std::string::npos) << output;
        EXPECT_TRUE(rig.out.passed.empty()) << "no header passes a step without its camera";
        // In the "startStreaming" case the device was already connected, so the failing set-up has
        // to release it.
        EXPECT_EQ(rig.source->connectedNow(), 0);
    }
}

// Puts a second header while the first stream is still running, without an end between them. The
// step has to stop the old device itself, as a camera may refuse to be opened twice.
TEST(CaptureStep, SecondHeaderStopsTheOldDeviceFirstAndRestartsTheCount) {
    CaptureRig rig(TestCaptureSettings{});
    psv header = capture_header(16, 8, 1);
    std::string output = stdout_of([&] {
        rig.step.put(header);
        rig.source->allow(1);
        psv stage = stage_item();
        rig.step.put(stage);
        // "YUYV16" is accepted when it is already there; the next test shows that "RGB24" is
        // refused.
        rig.step.put(header);  // carries the "VideoFormat" the first set-up declared
        psv second = stage_item();
        run_stage(rig.step, second, 10, [&] { rig.source->allow(1); });
    });
    // Each set-up asks the factory for a fresh backend and does not reuse the old one.
    EXPECT_EQ(rig.source->backendsMade(), 2);
    EXPECT_EQ(rig.source->mostConnectedAtOnce(), 1)
        << "the first device was stopped before the second opened";
    EXPECT_EQ(rig.out.count(CT_HEADER), 2);
    // If the count carried over, the second stream would start at its limit of 1 and send its
    // first frame as the end frame.
    EXPECT_EQ(rig.out.count(CT_DATA), 2) << "one frame of the first stream, one of the second";
    EXPECT_EQ(rig.out.count(CT_END), 2) << "the second stream's end frame and the stage's end";
}

// Each case spoils one entry of a header that is otherwise good, so the thrown text can come only
// from that entry. dataX is required even though the device's own size replaces it later.
TEST(CaptureStep, BadHeaderIsRefusedBeforeAnythingOpens) {
    struct Case {
        const char* name;
        std::function<void(psv&)> edit;
        const char* thrown;
    } cases[] = {
        {"no capture group", [](psv& h) { h.remove("capture", true); }, "[capture] not found"},
        {"no count_max", [](psv& h) { h["capture"].remove("count_max", true); },
         "[count_max] not found"},
        {"no dev_name", [](psv& h) { h["capture"].remove("dev_name", true); },
         "[dev_name] not found"},
        {"no dataX", [](psv& h) { h.remove("dataX", true); }, "[dataX] not found"},
        {"foreign VideoFormat",
         [](psv& h) { h.declare("VideoFormat", std::string("RGB24"), true); },
         "[VideoFormat] already found"},
        {"timeout 0", [](psv& h) { h["capture"].declare("timeout", 0, true); },
         "CPUCap1: [capture.timeout] is 0, it must be at least 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig(TestCaptureSettings{});
        psv header = capture_header(16, 8, 1);
        c.edit(header);
        EXPECT_EQ(thrown_by([&] { rig.step.put(header); }), c.thrown);
        // The checks come before the backend is made, so a bad header does not touch the camera.
        EXPECT_EQ(rig.source->backendsMade(), 0);
        EXPECT_EQ(rig.out.passed.size(), 0u);
    }
}
