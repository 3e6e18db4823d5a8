// sender: the item stream over TCP to a listener of the test, and a chain that
// goes on whatever happens to the connection.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "USock.h"
#include "itemfiles_support.h"

using namespace itemfiles;

namespace {

// Reads through an accepted connection and keeps every byte it delivers.
class KeptBytes : public BIO {
public:
    explicit KeptBytes(USock& from) : from(from) {}
    // The socket read comes first: if it throws, nothing is appended, so kept holds just the bytes
    // of reads that returned.
    void read(void* data, int count) override {
        from.read(data, count);
        const char* bytes = static_cast<const char*>(data);
        kept.insert(kept.end(), bytes, bytes + count);
    }
    // Held by reference, so the socket must outlive this reader.
    USock& from;
    std::vector<char> kept;
};

// Every record the peer sends until it closes the connection.
std::vector<psv> read_until_closed(KeptBytes& in) {
    std::vector<psv> records;
    for (;;) {
        psv record;
        // The text thrown when no more bytes come is the way out of the loop. A record cut off in
        // the middle ends the list the same way and is not added, though the pieces of it already
        // read stay in the kept bytes.
        try {
            record.read(&in);
        } catch (const char*) {
            return records;
        }
        records.push_back(record);
    }
}

psv sender_header(int width, int height, int port) {
    psv header = make_header(width, height, "CPU::u_1x16");
    set_group_string(header, "sender", "host", "127.0.0.1");
    set_group_int(header, "sender", "port", port);
    return header;
}

// A port on which nothing listens.
int closed_port() {
    // Port 0 lets the system pick a free port. The probe is gone when the function returns, which
    // leaves a number that was valid but has no listener.
    USock probe(0);
    return probe.localPort();
}

std::string scratch(const std::string& name) {
    return testing::TempDir() + "itemfiles_sender_" + name;
}

}  // namespace

TEST(Sender, DeliversTheBytesFilesaverWritesAndPassesTheFramesOn) {
    const int width = 6, height = 4, frames = 3;
    USock listener(0);
    psv header = sender_header(width, height, listener.localPort());
    // The same header, with both the "save" and the "sender" group, goes through both steps;
    // otherwise the two byte streams would differ in their first record.
    set_group_string(header, "save", "name", scratch("same.rec"));

    StepUnderTest saver(pixworks(), "filesaver");
    put_stream(saver, header, frames, width, height);
    StepUnderTest sender(pixworks(), "sender");
    // The whole stream is put before the test accepts. The connection waits at the listener
    // meanwhile, which works because the stream is small: each frame has 6 * 4 * 2 = 48 bytes of
    // pixels.
    std::string output = stdout_of([&] { put_stream(sender, header, frames, width, height); });

    USock peer(listener.accept(), true);
    KeptBytes in(peer);
    // Returns when the connection closes, while the sender object still exists, so the end item
    // itself has to close it.
    std::vector<psv> received = read_until_closed(in);
    std::vector<char> recorded = file_bytes(scratch("same.rec"));
    std::remove(scratch("same.rec").c_str());
    EXPECT_EQ(in.kept, recorded) << "the stream on the wire is the recorded file";
    // Header, three frames and end item make 5 records.
    ASSERT_EQ(received.size(), static_cast<size_t>(frames + 2));
    EXPECT_EQ(event_type(received.back()), CT_END);

    ASSERT_EQ(sender.out.count(CT_DATA), frames);
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const PassedItem& passed = *sender.out.ofType(CT_DATA)[i];
        ASSERT_TRUE(passed.hasPixels);
        EXPECT_TRUE(same_pixels(passed.pixels, numbered_frame(i, width, height)->pixels()));
        EXPECT_EQ(passed.item["frame"].rInt(), i);
    }
    EXPECT_EQ(sender.out.count(CT_END), 1);
    EXPECT_NE(output.find("sender::flush::"), std::string::npos) << output;
    EXPECT_NE(output.find(" CPUSender time = "), std::string::npos) << output;
}

TEST(Sender, TheChainGoesOnWhateverHappensToTheConnection) {
    struct Case {
        const char* name;
        int frames;
        int width;
        int height;
        const char* printed;  // on standard output or the error stream
    };
    // The sizes matter: 30 frames of 640 x 480 16-bit samples are 18432000 bytes, meant to
    // overfill the socket buffers when nobody reads.
    const Case cases[] = {
        {"nobody listening", 2, 8, 4, "Connect Error \n"},
        {"listener closes mid-stream", 40, 64, 64, " broke ("},
        {"listener stops reading", 30, 640, 480, "took nothing for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        auto listener = std::make_unique<USock>(0);
        int port = name == "nobody listening" ? closed_port() : listener->localPort();
        // Declared outside the lambda so that an accepted but unread connection stays open until
        // the stream has been put.
        std::unique_ptr<USock> peer;
        StepUnderTest sender(pixworks(), "sender");
        psv header = sender_header(c.width, c.height, port);

        testing::internal::CaptureStderr();
        std::string output = stdout_of([&] {
            sender.put(header);
            // With nobody listening no connection ever arrives, and accept would wait for it.
            if (name != "nobody listening")
                peer = std::make_unique<USock>(listener->accept(), true);
            if (name == "listener closes mid-stream") {
                KeptBytes in(*peer);
                psv first;
                // Reading the header first makes the break happen after a working start, not
                // during the connect.
                first.read(&in);
                peer.reset();
                listener.reset();
            }
            for (int i = 0; i < c.frames; ++i)
                sender.putCopy(numbered_frame(i, c.width, c.height)->item());
            sender.putCopy(make_end());
            // The second end item comes when the stream is already over, and has to reach the next
            // step too.
            sender.putCopy(make_end());
        });
        std::string errors = testing::internal::GetCapturedStderr();
        peer.reset();

        EXPECT_EQ(sender.out.count(CT_HEADER), 1);
        EXPECT_EQ(sender.out.count(CT_DATA), c.frames);
        EXPECT_EQ(sender.out.count(CT_END), 2) << "every end item is passed on";
        std::vector<const PassedItem*> passed = sender.out.ofType(CT_DATA);
        // Runs to the number of items that arrived, not c.frames, so a failed count above cannot
        // lead to an index past the list.
        for (int i = 0; i < static_cast<int>(passed.size()); ++i) {
            ASSERT_TRUE(passed[i]->hasPixels);
            EXPECT_TRUE(same_pixels(passed[i]->pixels, numbered_frame(i, c.width, c.height)->pixels()))
                << "frame " << i << " reached the next step changed";
        }
        // The expected line may be on either stream, so both are searched together.
        std::string told = output + errors;
        EXPECT_NE(told.find(c.printed), std::string::npos) << told;
        EXPECT_NE(output.find(" CPUSender time = "), std::string::npos) << output;
    }
}

TEST(Sender, HostAndPortAreReadIndependently) {
    USock listener(0);
    psv header = make_header(2, 2, nullptr);
    set_group_int(header, "sender", "port", listener.localPort());
    StepUnderTest sender(pixworks(), "sender");
    stdout_of([&] {
        sender.put(header);
        // The end item closes the connection; without it read_until_closed would keep waiting.
        sender.putCopy(make_end());
    });
    // Asserted before accept, so a missing connection fails the test instead of blocking it.
    ASSERT_TRUE(listener.waitReadable(0)) << "no host: localhost at the configured port";
    USock peer(listener.accept(), true);
    KeptBytes in(peer);
    std::vector<psv> received = read_until_closed(in);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(event_type(received[0]), CT_NOFORMAT) << "a header without dataFormat is sent marked";
    EXPECT_EQ(sender.out.count(CT_NOFORMAT), 1) << "and passed on once";

    // TCP ports run from 1 to 65535, so these lie just below, above and on the negative side of
    // that range.
    for (int port : {0, 70000, -1}) {
        SCOPED_TRACE(port);
        psv bad = make_header(2, 2, "CPU::u_1x16");
        set_group_int(bad, "sender", "port", port);
        StepUnderTest refused(pixworks(), "sender");
        EXPECT_NE(thrown_by([&] { refused.put(bad); }).find("[sender.port]"), std::string::npos);
    }
}

TEST(Sender, ErrorsOfLaterStepsPassThroughAndTheEndPassesOnce) {
    USock listener(0);
    StepUnderTest sender(pixworks(), "sender");
    psv header = sender_header(2, 2, listener.localPort());
    // The header goes through before the failing handler is installed, so the stream is already
    // open when the later step starts to throw.
    stdout_of([&] { sender.put(header); });
    int endsSeen = 0;
    sender.out.onItem = [&](psv& item) {
        // Counted before the throw, so an end item whose passing fails is still seen, and a second
        // attempt to pass it would show as 2.
        if (event_type(item) == CT_END) ++endsSeen;
        if (event_type(item) != CT_HEADER) throw "later step failed";
    };
    auto frame = numbered_frame(0, 2, 2);
    EXPECT_EQ(thrown_by([&] { sender.putCopy(frame->item()); }), "later step failed");
    std::string failure;
    stdout_of([&] { failure = thrown_by([&] { sender.putCopy(make_end()); }); });
    EXPECT_EQ(failure, "later step failed");
    EXPECT_EQ(endsSeen, 1);
}
