// sender under load: the chain thread sends records while a reader thread of
// the test takes them, stream after stream.
// Only the test thread prints (accepting prints), so the reader stops at each
// stream's end record instead of reading to the close.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "USock.h"
#include "itemfiles_support.h"

using namespace itemfiles;

namespace {

// Reads the records of each connection handed to it until an end record.
class StreamReader {
public:
    StreamReader() : worker([this] { run(); }) {}
    ~StreamReader() {
        if (worker.joinable()) finish();
    }
    // Hands over the next connection; null stops the reader.
    void hand(std::unique_ptr<USock> peer) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !waiting; });
        next = std::move(peer);
        waiting = true;
        stop = next == nullptr;
        changed.notify_all();
    }
    // Stops the reader; the frame numbers of each stream it read.
    std::vector<std::vector<int>> finish() {
        hand(nullptr);
        worker.join();
        return frames;
    }

private:
    void run() {
        for (;;) {
            std::unique_ptr<USock> peer;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return waiting; });
                if (stop) return;
                peer = std::move(next);
                waiting = false;
                changed.notify_all();
            }
            frames.emplace_back();
            for (;;) {
                psv record;
                record.read(peer.get());
                if (event_type(record) == CT_END) break;
                if (event_type(record) == CT_DATA) frames.back().push_back(record["frame"].rInt());
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<USock> next;
    std::vector<std::vector<int>> frames;
    bool waiting = false;
    bool stop = false;
    std::thread worker;
};

}  // namespace

TEST(SenderStress, EveryRecordOfEveryStreamArrivesInOrder) {
    const int streams = 4, frames = 150, width = 32, height = 16;
    USock listener(0);
    StepUnderTest sender(pixworks(), "sender");
    std::vector<std::vector<int>> received;
    std::string output = stdout_of([&] {
        StreamReader reader;
        for (int s = 0; s < streams; ++s) {
            psv header = make_header(width, height, "CPU::u_1x16");
            set_group_string(header, "sender", "host", "127.0.0.1");
            set_group_int(header, "sender", "port", listener.localPort());
            sender.put(header);
            reader.hand(std::make_unique<USock>(listener.accept(), true));
            for (int i = 0; i < frames; ++i) {
                auto frame = numbered_frame(i, width, height);
                psv item = frame->item();
                item.declare("frame", i, true);
                sender.put(item);
            }
            sender.putCopy(make_end());
        }
        received = reader.finish();
    });
    std::vector<int> expected;
    for (int i = 0; i < frames; ++i) expected.push_back(i);
    ASSERT_EQ(received.size(), static_cast<size_t>(streams));
    for (int s = 0; s < streams; ++s) EXPECT_EQ(received[s], expected) << "stream " << s;
    EXPECT_EQ(sender.out.count(CT_DATA), streams * frames);
}
