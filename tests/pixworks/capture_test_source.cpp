/*
 * Simulates a capture device: each backend runs a thread that builds frames, waits for their turn
 * and hands them to a sink. Backends made from one source share its mutex, condition variable,
 * credits and counters, so a test can pace them and read totals across connections. Each backend
 * keeps its own format and stop flag. A format is to be set before streaming starts, since the
 * thread reads it for every frame without a lock.
 */
#include "capture_test_source.h"

#include <thread>
#include <utility>

#include "capture_test_frames.h"
#include "time_count.h"

namespace {

// One connection to the source; the streaming thread delivers frames until it
// is stopped.
class TestCaptureBackend : public CaptureBackend {
public:
    explicit TestCaptureBackend(std::shared_ptr<TestCaptureSource> captureSource)
        : source(std::move(captureSource)) {}
    // The thread uses this object and must be joined before the members go; destroying a joinable
    // std::thread would end the program.
    ~TestCaptureBackend() override { disconnect(); }

    bool connect(int index) override {
        // A refusal comes before any change, so a failed connect is not counted.
        if (refused("connect")) return false;
        std::lock_guard<std::mutex> lock(source->mutex);
        connected = true;
        ++source->connectedCount;
        if (source->connectedCount > source->connectedMost)
            source->connectedMost = source->connectedCount;
        return true;
    }
    bool getVideoFormat(VideoFormatRecord& record) override {
        if (refused("getVideoFormat")) return false;
        record = format;
        return true;
    }
    bool setVideoFormat(const VideoFormatRecord& record) override {
        if (refused("setVideoFormat")) return false;
        {
            std::lock_guard<std::mutex> lock(source->mutex);
            // Keeps the request as it came, before the settings replace its size.
            source->asked = record;
        }
        format = record;
        if (source->settings.width > 0) format.biWidth = source->settings.width;
        if (source->settings.height > 0) format.biHeight = source->settings.height;
        // A request for 640 x 480 at 16 bits with settings.width 320 and height 0 becomes 320 x
        // 480, or 307200 bytes.
        format.biSizeImage =
            static_cast<uint32_t>(format.biWidth * format.biHeight * format.biBitCount / 8);
        return true;
    }
    bool getCaptureParms(CaptureParms& record) override {
        if (refused("getCaptureParms")) return false;
        record = parms;
        return true;
    }
    bool setCaptureParms(const CaptureParms& record) override {
        if (refused("setCaptureParms")) return false;
        parms = record;
        std::lock_guard<std::mutex> lock(source->mutex);
        // The period is only recorded; the pace of delivery comes from settings.framesPerSecond.
        source->periodAsked = record.dwRequestMicroSecPerFrame;
        return true;
    }
    bool startStreaming(FrameSink sink) override {
        if (refused("startStreaming")) return false;
        stopping = false;
        // An earlier thread must have been joined by stopStreaming, as assigning over a running
        // std::thread ends the program.
        streamer = std::thread([this, frameSink = std::move(sink)] { stream(frameSink); });
        return true;
    }
    // Does nothing when no thread runs, so repeated calls are harmless. It waits for a sink call
    // in progress to return, so the sink must not call it.
    void stopStreaming() override {
        if (!streamer.joinable()) return;
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // check and its sleep. The lock is released before the join because the thread needs
            // it to finish.
            std::lock_guard<std::mutex> lock(source->mutex);
            stopping = true;
        }
        source->changed.notify_all();
        streamer.join();
    }
    void disconnect() override {
        stopStreaming();
        if (!connected) return;
        // Clearing the flag makes a later disconnect, such as the destructor's, leave the count
        // alone.
        connected = false;
        std::lock_guard<std::mutex> lock(source->mutex);
        --source->connectedCount;
    }
    std::string problem() const override { return reason; }
    std::string deviceName(int index) const override {
        return "test device " + std::to_string(index);
    }

private:
    bool refused(const char* call) {
        if (source->settings.failingCall != call) return false;
        reason = std::string("test device refuses ") + call;
        return true;
    }

    std::vector<uint8_t> frameBytes(int index) const {
        const bool jpeg = format.biCompression == kCodeMJPG;
        const TestCaptureSettings& settings = source->settings;
        std::vector<uint8_t> bytes =
            settings.frameMaker ? settings.frameMaker(index, format.biWidth, format.biHeight, jpeg)
            : jpeg              ? mjpeg_test_frame(index, format.biWidth, format.biHeight,
                                                   !settings.stripHuffmanTables)
                                : yuyv_test_frame(index, format.biWidth, format.biHeight);
        if (source->settings.brokenFrames.count(index) != 0)
            bytes.resize(jpeg ? bytes.size() / 3 : bytes.size() / 2);
        // Padding follows the cut: a broken 160 x 120 YUY2 frame shrinks from 38400 to 19200
        // bytes, then gains extraBytes zeros.
        bytes.resize(bytes.size() + source->settings.extraBytes, 0);
        return bytes;
    }

    // Waits for the next frame's turn; false when stopped.
    bool awaitTurn(int index, std::chrono::steady_clock::time_point due) {
        const TestCaptureSettings& settings = source->settings;
        std::unique_lock<std::mutex> lock(source->mutex);
        if (settings.frameLimit >= 0 && index >= settings.frameLimit) {
            // With frameLimit 3, frames 0 to 2 go out and the thread then sleeps here until it is
            // stopped.
            source->changed.wait(lock, [this] { return stopping; });
            return false;
        }
        if (settings.framesPerSecond == 0) {
            source->changed.wait(lock, [this] { return stopping || source->credits > 0; });
            if (stopping) return false;
            // The wait returns with the mutex held, so two backends cannot spend the same credit.
            --source->credits;
            return true;
        }
        if (settings.framesPerSecond > 0)
            source->changed.wait_until(lock, due, [this] { return stopping; });
        return !stopping;
    }

    void stream(const FrameSink& sink) {
        const TestCaptureSettings& settings = source->settings;
        auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(
                settings.framesPerSecond > 0 ? 1.0 / settings.framesPerSecond : 0.0));
        auto due = std::chrono::steady_clock::now();
        for (int index = 0;; ++index) {
            std::vector<uint8_t> bytes = frameBytes(index);
            // Adding to the due time rather than to the present keeps delays from piling up: at 25
            // frames per second the turns come 40, 80 and 120 ms after the start, and a late frame
            // is followed at once by those already due.
            due += period;
            if (!awaitTurn(index, due)) return;
            {
                std::lock_guard<std::mutex> lock(source->mutex);
                source->deliveryTimes.push_back(time_count());
            }
            // Called without the mutex, so the sink may query the source. The time is stored
            // before the call and the count raised after it, so waitDelivered returns only once
            // the sink has finished with the frame.
            sink(bytes.data(), bytes.size());
            {
                std::lock_guard<std::mutex> lock(source->mutex);
                ++source->deliveredCount;
            }
            source->changed.notify_all();
        }
    }

    std::shared_ptr<TestCaptureSource> source;
    VideoFormatRecord format{40, 160, 120, 1, 16, kCodeYUY2, 160 * 120 * 2, 0, 0, 0, 0};
    CaptureParms parms{};
    std::string reason;
    bool connected = false;
    bool stopping = false;  // guarded by source->mutex
    std::thread streamer;
};

}  // namespace

TestCaptureSource::TestCaptureSource(TestCaptureSettings captureSettings)
    : settings(std::move(captureSettings)) {}

std::shared_ptr<TestCaptureSource> TestCaptureSource::make(TestCaptureSettings settings) {
    return std::make_shared<TestCaptureSource>(std::move(settings));
}

std::unique_ptr<CaptureBackend> TestCaptureSource::makeBackend() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++made;
    }
    // shared_from_this needs a source already owned by a shared_ptr, as make gives; the backend
    // then keeps the source alive.
    return std::make_unique<TestCaptureBackend>(shared_from_this());
}

void TestCaptureSource::allow(int frames) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        credits += frames;
    }
    changed.notify_all();
}

bool TestCaptureSource::waitDelivered(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts deliveries of all backends since the source was made; false means the limit passed
    // first.
    return changed.wait_for(lock, limit, [&] { return deliveredCount >= count; });
}

int TestCaptureSource::delivered() const {
    std::lock_guard<std::mutex> lock(mutex);
    return deliveredCount;
}

int64_t TestCaptureSource::deliveredAt(int index) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The position counts over all deliveries of the source, while a stream's own index restarts
    // at 0; -1 means not delivered yet.
    return index >= 0 && index < static_cast<int>(deliveryTimes.size()) ? deliveryTimes[index] : -1;
}

int TestCaptureSource::backendsMade() const {
    std::lock_guard<std::mutex> lock(mutex);
    return made;
}

int TestCaptureSource::connectedNow() const {
    std::lock_guard<std::mutex> lock(mutex);
    return connectedCount;
}

int TestCaptureSource::mostConnectedAtOnce() const {
    std::lock_guard<std::mutex> lock(mutex);
    // A peak that disconnecting does not lower, so a brief overlap of two connections still shows
    // afterwards.
    return connectedMost;
}

VideoFormatRecord TestCaptureSource::lastFormatAsked() const {
    std::lock_guard<std::mutex> lock(mutex);
    return asked;
}

uint32_t TestCaptureSource::lastFramePeriodAsked() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Stays 0 until a setCaptureParms call is accepted; refused calls leave it as it was.
    return periodAsked;
}
