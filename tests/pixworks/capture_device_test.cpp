// The capture device's set-up sequence over a backend, its diagnostic
// records, and the V4L2 backend as far as a machine without a camera allows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "CaptureDevice.h"
#include "V4l2Capture.h"
#include "capture_test_source.h"
#include "pixworks_fixture.h"

namespace {

// Runs a CaptureDevice through open, start and close on a scripted test source, then tries
// V4l2Capture on paths that hold no camera. What the tests compare is the format that reached the
// backend, the request as open leaves it, the printed records and the thrown text. open_failure
// keeps two of these from one call: the throw is caught inside the captured block, so the output
// printed before it survives. After a failure the tests also look at isOpen and at the source's
// connection count, because a refused step must not leave the device held.
std::string open_failure(CaptureDevice& device, CaptureRequest& request, std::string& output) {
    std::string thrown;
    output = stdout_of([&] { thrown = thrown_by([&] { device.open(0, request); }); });
    return thrown;
}

}  // namespace

TEST(CaptureDevice, OpenAsksForTheRequestAndReportsWhatTheDeviceGives) {
    struct Case {
        const char* name;
        bool jpeg;
        uint32_t code;
        uint16_t bits;
    } cases[] = {{"YUY2", false, kCodeYUY2, 16}, {"motion JPEG", true, kCodeMJPG, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCaptureSettings settings;
        // The device's 48 x 32 differs from the 64 x 40 requested below, so a mix-up of the asked
        // and the given size shows.
        settings.width = 48;
        settings.height = 32;
        auto source = TestCaptureSource::make(settings);
        CaptureDevice device(source->makeBackend());
        CaptureRequest request{64, 40, c.jpeg};
        std::string output = stdout_of([&] { device.open(0, request); });
        EXPECT_TRUE(device.isOpen());
        // open writes the device's answer back into the request, so a caller must size its buffers
        // from the request after open, not before.
        EXPECT_EQ(request.width, 48);
        EXPECT_EQ(request.height, 32);
        EXPECT_EQ(request.jpeg, c.jpeg);

        VideoFormatRecord asked = source->lastFormatAsked();
        EXPECT_EQ(asked.biWidth, 64);
        EXPECT_EQ(asked.biHeight, 40);
        EXPECT_EQ(asked.biPlanes, 1);
        EXPECT_EQ(asked.biCompression, c.code);
        EXPECT_EQ(asked.biBitCount, c.bits);
        // The image size follows from the asked size and depth: 64 * 40 * 16 / 8 = 5120 bytes for
        // YUY2 and 64 * 40 * 24 / 8 = 7680 for motion JPEG.
        EXPECT_EQ(asked.biSizeImage, 64u * 40u * c.bits / 8);
        // The period is in whole microseconds: 1000000 / 60 cut to 16666, about 60 frames a
        // second.
        EXPECT_EQ(source->lastFramePeriodAsked(), 16666u);

        EXPECT_NE(output.find("BITMAPINFOHEADER \"BITMAPINFOHEADER\"\n"), std::string::npos)
            << output;
        // Values are padded on the left to 15 characters, so 48 follows 13 spaces and 16666
        // follows 10. The record shows the device's size, not the one asked for.
        EXPECT_NE(output.find("             48 bih-> biWidth\n"), std::string::npos) << output;
        EXPECT_NE(output.find("             32 bih-> biHeight\n"), std::string::npos);
        EXPECT_NE(output.find(std::string(c.jpeg ? "           MJPG" : "           YUY2") +
                              " (char*) &bih->biCompression\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("          16666 cparms->dwRequestMicroSecPerFrame\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("              1 cparms->fYield\n"), std::string::npos);
        EXPECT_NE(output.find("cparms->AVStreamMaster\n"), std::string::npos);
        EXPECT_EQ(output.find("init OK"), std::string::npos)
            << "streaming starts only with start()";

        device.close();
        EXPECT_FALSE(device.isOpen());
        // A second close on a device already closed has to be harmless.
        device.close();
    }
}

// Refuses one backend call at a time, for the four calls whose failure makes open throw. The
// backend's own reason goes to the output, while the exception carries the text of the failed
// step. A refused setVideoFormat or startStreaming ends differently and has its own test below.
TEST(CaptureDevice, EveryFailingCallGivesItsTextAndLeavesTheDeviceClosed) {
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"connect", "error init WM_CAP_DRIVER_CONNECT test device 0"},
        {"getVideoFormat", "bisize Could not get WM_CAP_GET_VIDEOFORMAT "},
        {"getCaptureParms", "bisize Could not get WM_CAP_GET_SEQUENCE_SETUP "},
        {"setCaptureParms", "bisize Could not get WM_CAP_SET_SEQUENCE_SETUP "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TestCaptureSettings settings;
        settings.failingCall = c.call;
        auto source = TestCaptureSource::make(settings);
        CaptureDevice device(source->makeBackend());
        CaptureRequest request{32, 16, false};
        std::string output;
        EXPECT_EQ(open_failure(device, request, output), c.text);
        EXPECT_NE(output.find(std::string("test device refuses ") + c.call + " capture device\n"),
                  std::string::npos)
            << output;
        EXPECT_FALSE(device.isOpen());
        // For "connect" nothing was connected; in the other three cases open had already connected
        // and must undo that before it throws.
        EXPECT_EQ(source->connectedNow(), 0) << "a failed open disconnects";
    }
}

// A refused format is not fatal: open reports it and goes on with what the device has. A refused
// start throws and closes the device.
TEST(CaptureDevice, RefusedFormatKeepsTheDevicesOwnAndAFailedStartCloses) {
    TestCaptureSettings refusing;
    refusing.failingCall = "setVideoFormat";
    auto source = TestCaptureSource::make(refusing);
    CaptureDevice device(source->makeBackend());
    CaptureRequest request{32, 16, true};
    std::string output = stdout_of([&] { device.open(0, request); });
    EXPECT_NE(
        output.find(
            "Could not set WM_CAP_SET_VIDEOFORMAT  \"Could not set WM_CAP_SET_VIDEOFORMAT \"\n"),
        std::string::npos)
        << output;
    // The request was 32 x 16 JPEG. As the device kept its own format, size and coding are all
    // rewritten, and a caller that ignored this would misread the frames.
    EXPECT_EQ(request.width, 160) << "the device's own size";
    EXPECT_EQ(request.height, 120);
    EXPECT_FALSE(request.jpeg) << "the device's own coding";

    TestCaptureSettings notStarting;
    notStarting.failingCall = "startStreaming";
    auto quiet = TestCaptureSource::make(notStarting);
    CaptureDevice second(quiet->makeBackend());
    CaptureRequest secondRequest{32, 16, false};
    stdout_of([&] { second.open(0, secondRequest); });
    std::string thrown;
    output = stdout_of(
        [&] { thrown = thrown_by([&] { second.start([](const uint8_t*, size_t) {}); }); });
    EXPECT_EQ(thrown, "WM_CAP_SEQUENCE_NOFILE ");
    // start closes the device itself when it fails, so the caller has no clean-up left to do.
    EXPECT_FALSE(second.isOpen());
}

TEST(CaptureDevice, StreamingDeliversToTheCallbackUntilClosed) {
    auto source = TestCaptureSource::make(TestCaptureSettings{});
    CaptureDevice device(source->makeBackend());
    CaptureRequest request{16, 8, false};
    // The callback may run on the source's thread while the test runs here, so both sides take
    // this lock to touch counts.
    std::mutex mutex;
    std::vector<size_t> counts;
    std::string output = stdout_of([&] {
        device.open(0, request);
        device.start([&](const uint8_t*, size_t count) {
            std::lock_guard<std::mutex> lock(mutex);
            counts.push_back(count);
        });
    });
    EXPECT_NE(output.find("init OK!!!!!!!!!!!!!!!!!!!!11 \"init OK!!!!!!!!!!!!!!!!!!!!11\"\n"),
              std::string::npos);
    source->allow(3);
    // Waiting for the three deliveries makes the count exact; closing straight after allow could
    // cut some of them off.
    ASSERT_TRUE(source->waitDelivered(3));
    device.close();
    // These five frames are released after close, so if the callback were still attached they
    // would add to counts.
    source->allow(5);
    std::lock_guard<std::mutex> lock(mutex);
    // A YUY2 pixel takes two bytes: 16 * 8 * 2 = 256 per frame.
    EXPECT_EQ(counts, (std::vector<size_t>{256, 256, 256}))
        << "16 x 8 YUY2 frames, none after close";
}

// connect(0) appends the device number to the prefix, so each scratch path ends in 0. The cases
// fail at successive checks: opening the path, its file type, and its answer as a video device.
TEST(V4l2Capture, DeviceThatIsMissingOrNoCameraFailsToConnectWithItsReason) {
    std::string scratch = testing::TempDir() + "capture_v4l2_";
    std::ofstream(scratch + "file0") << "not a device";
    // symlink fails when the name exists, so a link left by an interrupted run has to go first.
    std::remove((scratch + "chr0").c_str());
    // A link to /dev/null gives a real character device without the rights needed to create one.
    ASSERT_EQ(symlink("/dev/null", (scratch + "chr0").c_str()), 0);
    struct Case {
        const char* name;
        std::string prefix;
        const char* reason;
    } cases[] = {
        {"missing device", scratch + "missing", "cannot open"},
        {"regular file", scratch + "file", "not a device"},
        {"character device without V4L2", scratch + "chr", "not a video device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V4l2Capture backend(c.prefix);
        EXPECT_FALSE(backend.connect(0));
        EXPECT_NE(backend.problem().find(c.prefix + "0: " + c.reason), std::string::npos)
            << backend.problem();
        // Both calls must be harmless on a backend that never connected.
        backend.disconnect();
        backend.stopStreaming();
    }
    std::remove((scratch + "file0").c_str());
    std::remove((scratch + "chr0").c_str());
}

// The same connect failure seen through CaptureDevice: the thrown text ends with the device path,
// and the system's reason appears in the output alone.
TEST(V4l2Capture, MissingCameraGivesTheStepsConnectFailure) {
    CaptureDevice device(
        std::make_unique<V4l2Capture>(testing::TempDir() + "capture_no_such_video"));
    CaptureRequest request{640, 480, false};
    std::string output;
    EXPECT_EQ(open_failure(device, request, output),
              "error init WM_CAP_DRIVER_CONNECT " + testing::TempDir() + "capture_no_such_video0");
    EXPECT_NE(output.find("cannot open: No such file or directory capture device\n"),
              std::string::npos)
        << output;
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(request.width, 640) << "the request is left alone";
}
