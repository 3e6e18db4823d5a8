#include "USock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "namespace.h"

namespace {

using Bytes = std::vector<char>;

// Byte stream into memory, for building and comparing records.
class MemoryBIO : public BIO {
public:
    Bytes bytes;
    void write(const void* data, int count) override {
        const char* from = static_cast<const char*>(data);
        bytes.insert(bytes.end(), from, from + count);
    }
};

Bytes record_of(const psv& item) {
    MemoryBIO memory;
    item.write(&memory);
    return memory.bytes;
}

// A frame-like item: header ints, a name, a nested struct and a 16-bit image.
psv sample_item() {
    psv item;
    item.init(Struct);
    item.declare("eventType", 1002, true);
    item.declare("name", std::string("frame_0007.jpg"), true);
    item.declare("factor", 0.75f, true);
    psv nested;
    nested.init(Struct);
    nested.declare("port", 4007, true);
    nested.declare("host", std::string("localhost"), true);
    item.declare("sender", nested.rNs(), true);
    cArray image(Ushort, 32, 24, 1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            *reinterpret_cast<uint16_t*>(image.getOffset(x, y, 0)) = uint16_t(x * 100 + y);
    item.declare("data", image, true);
    return item;
}

// One connection on 127.0.0.1 through a listener on a port the kernel chose:
// `client` is the connecting side, `server` the accepted one.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        listener = std::make_unique<USock>(0);
        ASSERT_TRUE(listener->isConnected());
        port = listener->localPort();
        ASSERT_GT(port, 0);
        client = std::make_unique<USock>("127.0.0.1", port);
        ASSERT_TRUE(client->isConnected());
        server = std::make_unique<USock>(listener->accept(), true);
        ASSERT_TRUE(server->isConnected());
    }

    std::unique_ptr<USock> listener;
    std::unique_ptr<USock> client;
    std::unique_ptr<USock> server;
    int port = 0;
};

TEST_F(Loopback, ItemWrittenByTheClientReadsBackEqualOnTheAcceptedSide) {
    const psv sent = sample_item();
    sent.write(client.get());
    psv received;
    received.read(server.get());
    EXPECT_EQ(record_of(received), record_of(sent));
    EXPECT_EQ(received["sender"]["port"].rInt(), 4007);
    EXPECT_EQ(received["name"].rString(), "frame_0007.jpg");
}

TEST_F(Loopback, ItemSentOneByteAtATimeStillReadsBackEqual) {
    const Bytes record = record_of(sample_item());
    std::thread sender([&] {
        for (char byte : record) ASSERT_EQ(client->sock_write(&byte, 1), 1);
    });
    psv received;
    received.read(server.get());
    sender.join();
    EXPECT_EQ(record_of(received), record);
}

TEST_F(Loopback, SeveralItemsBackToBackArriveInOrder) {
    for (int i = 0; i < 3; ++i) {
        psv item;
        item.init(Struct);
        item.declare("eventType", 1001 + i, true);
        item.write(client.get());
    }
    for (int i = 0; i < 3; ++i) {
        psv received;
        received.read(server.get());
        EXPECT_EQ(received["eventType"].rInt(), 1001 + i);
    }
}

TEST(USock, PeerClosingInTheMiddleOfARecordGivesReadError) {
    const Bytes record = record_of(sample_item());
    struct Case {
        const char* name;
        size_t sentBytes;
    };
    const std::vector<Case> cases = {
        {"nothing sent", 0},
        {"inside the size field", 3},
        {"after the struct header", 16},
        {"inside the pixel block", record.size() - 5},
    };
    USock listener(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_unique<USock>("127.0.0.1", listener.localPort());
        USock server(listener.accept(), true);
        ASSERT_EQ(client->sock_write(record.data(), int(c.sentBytes)), int(c.sentBytes));
        client.reset();

        testing::internal::CaptureStdout();
        psv received;
        try {
            received.read(&server);
            ADD_FAILURE() << "read of a cut record returned";
        } catch (const char* text) {
            EXPECT_STREQ(text, "read error");
        }
        EXPECT_NE(testing::internal::GetCapturedStdout().find("-1s \"-1s\""), std::string::npos);
    }
}

TEST_F(Loopback, ReadTimeoutEndsAReadOnARecordThePeerStoppedSending) {
    const Bytes record = record_of(sample_item());
    ASSERT_EQ(client->sock_write(record.data(), 20), 20);
    server->setReadTimeout(50);
    testing::internal::CaptureStdout();
    psv received;
    EXPECT_THROW(received.read(server.get()), const char*);
    testing::internal::GetCapturedStdout();
    EXPECT_THROW(server->setReadTimeout(-1), const char*);
}

TEST_F(Loopback, SendTimeoutEndsAWriteToAPeerThatNeverReads) {
    client->setSendTimeout(50);
    const Bytes large(64 * 1024 * 1024, 'x');
    try {
        client->write(large.data(), int(large.size()));
        ADD_FAILURE() << "a write the peer never reads returned";
    } catch (const char* text) {
        EXPECT_STREQ(text, "write error");
    }
    EXPECT_TRUE(client->sendTimedOut());
    EXPECT_THROW(client->setSendTimeout(-1), const char*);
}

TEST_F(Loopback, SendToAPeerThatClosedIsNotATimeout) {
    client->setSendTimeout(5000);
    server.reset();
    const Bytes chunk(4096, 'x');
    int result = 0;
    for (int i = 0; i < 100000 && result != -1; ++i)
        result = client->sock_write(chunk.data(), int(chunk.size()));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(client->sendTimedOut());
    EXPECT_TRUE(client->sendError() == EPIPE || client->sendError() == ECONNRESET)
        << client->sendError();
}

TEST_F(Loopback, SendToAPeerThatClosedThrowsWriteErrorInsteadOfEndingTheProcess) {
    server.reset();
    const Bytes chunk(4096, 'x');
    bool threw = false;
    for (int i = 0; i < 100000 && !threw; ++i) {
        try {
            client->write(chunk.data(), int(chunk.size()));
        } catch (const char* text) {
            EXPECT_STREQ(text, "write error");
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(client->sock_write(chunk.data(), int(chunk.size())), -1);
}

TEST_F(Loopback, WaitReadableTellsWhenDataOrTheCloseIsWaiting) {
    EXPECT_FALSE(server->waitReadable(0));
    EXPECT_FALSE(listener->waitReadable(0));
    const char byte = 7;
    ASSERT_EQ(client->sock_write(&byte, 1), 1);
    EXPECT_TRUE(server->waitReadable(-1));
    char got = 0;
    ASSERT_EQ(server->sock_read(&got, 1), 1);
    EXPECT_EQ(got, 7);
    client.reset();
    EXPECT_TRUE(server->waitReadable(-1));
}

TEST_F(Loopback, ReceiveSomeTakesWhatHasArrivedWithoutWaiting) {
    char buffer[8] = {};
    EXPECT_EQ(server->receiveSome(buffer, 8), 0) << "nothing has arrived";
    const char sent[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(client->sock_write(sent, 5), 5);
    ASSERT_TRUE(server->waitReadable(-1));
    EXPECT_EQ(server->receiveSome(buffer, 3), 3) << "never more than asked for";
    EXPECT_EQ(server->receiveSome(buffer + 3, 5), 2) << "the rest of the one send";
    EXPECT_EQ(std::memcmp(buffer, sent, 5), 0);
    EXPECT_EQ(server->receiveSome(buffer, 0), 0);
    EXPECT_EQ(server->receiveSome(nullptr, 4), -1);
    EXPECT_EQ(server->receiveSome(buffer, -1), -1);
    client.reset();
    ASSERT_TRUE(server->waitReadable(-1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(server->receiveSome(buffer, 8), -1) << "the peer closed";
    EXPECT_NE(testing::internal::GetCapturedStdout().find("-1s \"-1s\""), std::string::npos);
}

TEST_F(Loopback, BadCountsAndBuffersAreRefusedWithoutTouchingMemory) {
    char buffer[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(server->sock_read(buffer, -1), -1);
    EXPECT_EQ(server->sock_read(nullptr, 4), -1);
    EXPECT_EQ(server->sock_read(buffer, 0), 0);
    EXPECT_THROW(server->read(buffer, -1), const char*);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("-1st \"-1st\""), std::string::npos);
    EXPECT_EQ(client->sock_write(nullptr, 4), -1);
    EXPECT_EQ(client->sock_write(buffer, -2), -1);
    EXPECT_THROW(client->write(buffer, -1), const char*);
    client->write(buffer, 0);
}

TEST(USock, UnconnectedObjectThrowsOnReadAndOnWrite) {
    testing::internal::CaptureStdout();
    USock none(-1, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "             -1 m_Sock\n");
    EXPECT_FALSE(none.isConnected());
    char buffer[8] = {};
    EXPECT_EQ(none.sock_write(buffer, 8), 0);
    EXPECT_EQ(none.sock_read(buffer, 8), 0);
    EXPECT_FALSE(none.waitReadable(0));
    EXPECT_EQ(none.localPort(), -1);
    EXPECT_EQ(none.accept(), -1);
    struct Op {
        const char* name;
        std::function<void()> run;
        const char* text;
    };
    psv item = sample_item();
    const std::vector<Op> ops = {
        {"write", [&] { none.write(buffer, 8); }, "write error"},
        {"item write", [&] { item.write(&none); }, "write error"},
        {"read", [&] { none.read(buffer, 8); }, "read error"},
        {"empty read", [&] { none.read(buffer, 0); }, "read error"},
        {"item read", [&] { item.read(&none); }, "read error"},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        try {
            op.run();
            ADD_FAILURE() << "no failure";
        } catch (const char* text) {
            EXPECT_STREQ(text, op.text);
        }
    }
}

TEST(USock, ClientToAPortWhereNothingListensTriesThreeTimesThenStaysUnconnected) {
    int freePort;
    {
        USock probe(0);
        freePort = probe.localPort();
    }
    testing::internal::CaptureStderr();
    USock client("127.0.0.1", freePort);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(client.isConnected());
    size_t retries = 0;
    for (size_t at = messages.find(" Connect Error ,retry\n"); at != std::string::npos;
         at = messages.find(" Connect Error ,retry\n", at + 1))
        ++retries;
    EXPECT_EQ(retries, 3u);
    EXPECT_NE(messages.find(" result = -1 Connect Error ,retry\n"), std::string::npos);
    EXPECT_EQ(messages.substr(messages.size() - 15), "Connect Error \n");
    const char byte = 1;
    EXPECT_EQ(client.sock_write(&byte, 1), 0);
}

TEST(USock, UnknownHostNameMakesNoConnectionAttempt) {
    testing::internal::CaptureStderr();
    USock client("no-such-host.invalid", 4007);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "!phostent error\n");
    EXPECT_FALSE(client.isConnected());
}

TEST(USock, NullHostConnectsToLocalhost) {
    USock listener(0);
    testing::internal::CaptureStdout();
    USock client(nullptr, listener.localPort());
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(said.rfind("Your Server is ", 0), 0u) << said;
    EXPECT_NE(said.find(" 127.0.0.1\n"), std::string::npos) << said;
}

TEST(USock, SecondListenerOnABoundPortThrowsAlreadyBounded) {
    USock first(0);
    try {
        USock second(first.localPort());
        ADD_FAILURE() << "second listener bound";
    } catch (const char* text) {
        EXPECT_STREQ(text, "already bounded!");
    }
    EXPECT_THROW(USock(-1), const char*);
    EXPECT_THROW(USock(65536), const char*);
}

TEST(USock, ListenerPortIsFreeAgainOnceTheListenerIsGone) {
    int port;
    {
        USock first(0);
        port = first.localPort();
        USock client("127.0.0.1", port);
        USock server(first.accept(), true);
    }
    USock again(port);
    EXPECT_TRUE(again.isConnected());
}

TEST_F(Loopback, LengthPrefixedMessagesCarryTheirSizeAndAreSkippedWhenInvalid) {
    client->SendMess(nullptr);
    client->SendMess("");
    client->SendMess(std::string(255, 'a').c_str());
    client->SendMess(std::string(254, 'b').c_str());
    int32_t size = 0;
    ASSERT_EQ(server->sock_read(&size, 4), 4);
    EXPECT_EQ(size, 255);
    std::string text(size_t(size), '?');
    ASSERT_EQ(server->sock_read(&text[0], size), size);
    EXPECT_EQ(text, std::string(254, 'b') + '\0');

    const uint16_t samples[3] = {1, 0x1234, 0xffff};
    client->SendImage(samples, -1);
    client->SendImage(nullptr, 3);
    client->SendImage(samples, 3);
    ASSERT_EQ(server->sock_read(&size, 4), 4);
    EXPECT_EQ(size, 6);
    uint16_t got[3] = {};
    ASSERT_EQ(server->sock_read(got, 6), 6);
    EXPECT_EQ(std::memcmp(got, samples, 6), 0);
}

}  // namespace
