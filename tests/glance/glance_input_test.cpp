// The viewer's item input: records assembled from pieces, senders on a
// loopback port served one at a time, and replayed files.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "USock.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "framework/datamodel_memory_bio.h"
#include "record_assembler.h"
#include "support/event_items.h"
#include "thrown_text.h"
#include "viewer_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Serialises an item through an in-memory BIO. The result is both what the tests send or store and
// what same_record compares, so a member that write leaves out also escapes the comparisons.
Bytes record_of(const psv& item) {
    MemoryBIO memory;
    item.write(&memory);
    return memory.bytes;
}

// Builds a CT_DATA item from a 16-bit array and an int. Sample i is i * 7, so a 5 x 3 frame runs
// from 0 to 98 and a lost or shifted piece shows in the bytes. One running index crosses the row
// ends, which relies on the rows lying back to back.
psv frame_item(int width, int height) {
    psv item = make_item(CT_DATA);
    cArray data(Ushort, width, height, 1);
    for (int i = 0; i < width * height; ++i)
        reinterpret_cast<uint16_t*>(data.getOffset(0, 0, 0))[i] = static_cast<uint16_t>(i * 7);
    item.declare("data", data, true);
    item.declare("frame", 3, true);
    return item;
}

bool same_record(const psv& a, const psv& b) { return record_of(a) == record_of(b); }

TEST(RecordAssembler, ARecordArrivingInPiecesReadsBackWhole) {
    const psv item = frame_item(5, 3);
    const Bytes bytes = record_of(item);
    for (size_t piece : {size_t{1}, size_t{5}, size_t{12}, size_t{13}, bytes.size()}) {
        SCOPED_TRACE(piece);
        RecordAssembler record;
        size_t at = 0;
        while (!record.complete()) {
            // Capped by what the assembler still asks for, so a take does not run across the end
            // of the 12-byte prefix: with piece 13 the first take is 12 bytes and later ones up to
            // 13. The third limit keeps the read inside `bytes`.
            const size_t count = std::min({piece, record.missing(), bytes.size() - at});
            ASSERT_GT(count, 0u);
            record.take(bytes.data() + at, count);
            at += count;
        }
        EXPECT_EQ(at, bytes.size());
        psv back;
        record.read(back);
        EXPECT_TRUE(same_record(back, item));
        EXPECT_FALSE(record.started()) << "ready for the next record";
        EXPECT_EQ(record.missing(), 12u);
    }
}

TEST(RecordAssembler, TheOtherByteOrderIsReadToo) {
    // An empty struct record written big-endian: total 16, marker 11, 0 members.
    const Bytes bytes = {0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 11, 0, 0, 0, 0};
    RecordAssembler record;
    record.take(bytes.data(), 12);
    // The prefix already holds the total, 16, so 16 - 12 = 4 bytes are left. Read low byte first,
    // the same eight bytes would give a huge length, so the byte order has to be told from the
    // prefix itself.
    EXPECT_EQ(record.missing(), 4u);
    record.take(bytes.data() + 12, 4);
    psv back;
    record.read(back);
    EXPECT_EQ(back.rNs().size(), 0u);
}

TEST(RecordAssembler, PrefixesOfNoStructRecordOrBeyondTheLimitAreRefusedAtOnce) {
    // A prefix is eight bytes of total length and four of marker, here low byte first. Apart from
    // the HTTP text, each row breaks one rule: marker 13 instead of 11; length 15, one below the
    // 16 of an empty struct; length 0x40000001, one above 2^30; and a length whose sign bit is
    // set.
    const struct {
        const char* name;
        Bytes prefix;
    } cases[] = {
        {"another marker", {16, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}},
        {"garbage", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1'}},
        {"shorter than any struct", {15, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0}},
        {"beyond the reader's limit", {1, 0, 0, 0x40, 0, 0, 0, 0, 11, 0, 0, 0}},
        {"negative", {0, 0, 0, 0, 0, 0, 0, 0x80, 11, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordAssembler record;
        EXPECT_EQ(thrown_text([&] { record.take(c.prefix.data(), 12); }), "Read Error");
        EXPECT_FALSE(record.started());
    }
}

TEST(RecordAssembler, AWholeRecordTheReaderRefusesStartsOver) {
    Bytes bytes = record_of(frame_item(2, 2));
    // Byte 16 is the first after the length (8), the marker (4) and the member count (4). The
    // prefix stays valid, so both takes below go through and only read can notice the damage.
    bytes[16] ^= 0x55;  // inside the first member's name length
    RecordAssembler record;
    record.take(bytes.data(), 12);
    record.take(bytes.data() + 12, bytes.size() - 12);
    psv back;
    EXPECT_EQ(thrown_text([&] { record.read(back); }), "Read Error");
    EXPECT_FALSE(record.started());
}

// A viewer input on a port of the kernel's choosing, its clock in the test's
// hands, and what it printed.
class Input : public ::testing::Test {
protected:
    // The clock lambda reads `now` at the time of each call, so a test moves time by changing the
    // member and does not have to sleep.
    Input() : input(0, [this] { return now; }) {}

    // Connects a sender and waits until the input has accepted it.
    void accept(std::unique_ptr<USock>& sender) {
        testing::internal::CaptureStdout();
        // The first call makes the listener. Until then listenPort() is -1 and there is no port to
        // connect to.
        input.waitForSender();
        sender = std::make_unique<USock>("127.0.0.1", input.listenPort());
        bool accepted = false;
        for (int pass = 0; pass < 1000 && !accepted; ++pass) accepted = input.waitForSender();
        // The capture ends before the assertions: a failed ASSERT returns from the function at
        // once, and gtest allows only one stdout capture at a time.
        out += testing::internal::GetCapturedStdout();
        ASSERT_TRUE(sender->isConnected());
        ASSERT_TRUE(accepted);
    }
    // Runs one poll, adding what was handed on to `items` and what was printed to `out`. Both grow
    // over the calls of a test, so checks see the whole history unless the test clears them.
    ViewerInput::Poll poll() {
        testing::internal::CaptureStdout();
        const ViewerInput::Poll result = input.poll([this](psv& item) { items.push_back(item); });
        out += testing::internal::GetCapturedStdout();
        return result;
    }
    void write(USock& sender, const Bytes& bytes, size_t from, size_t to) {
        sender.write(bytes.data() + from, static_cast<int>(to - from));
    }

    long long now = 0;
    ViewerInput input;
    std::vector<psv> items;
    std::string out;
};

TEST_F(Input, TheListenerIsMadeOnFirstUseAndSaysItsPort) {
    EXPECT_EQ(input.listenPort(), -1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(input.waitForSender());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_GT(input.listenPort(), 0);
    EXPECT_NE(said.find(std::to_string(input.listenPort()) + " listen port\n"), std::string::npos)
        << said;
}

TEST_F(Input, ARecordInPiecesIsHandedOnOnceWholeAndOneAPoll) {
    std::unique_ptr<USock> sender;
    accept(sender);
    EXPECT_NE(out.find("income connection! \"income connection!\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  accept income \"accept income\"\n"), std::string::npos) << out;
    const psv first = frame_item(8, 4), second = make_end();
    const Bytes a = record_of(first), b = record_of(second);
    EXPECT_EQ(poll(), ViewerInput::Poll::Waiting) << "nothing yet";
    write(*sender, a, 0, 20);
    EXPECT_EQ(poll(), ViewerInput::Poll::Waiting);
    write(*sender, a, 20, a.size());
    // The second record is sent before the first is handed on, so both can be waiting at once. The
    // next poll must stop after the first and leave the second for the poll after it.
    write(*sender, b, 0, b.size());
    EXPECT_EQ(poll(), ViewerInput::Poll::Item);
    ASSERT_EQ(items.size(), 1u) << "one item a poll";
    EXPECT_TRUE(same_record(items[0], first));
    EXPECT_EQ(poll(), ViewerInput::Poll::Item);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(same_record(items[1], second));
    sender.reset();
    EXPECT_EQ(poll(), ViewerInput::Poll::Lost);
    EXPECT_FALSE(input.connected());
    EXPECT_NE(out.find("-1s \"-1s\"\n       catch... \"catch...\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("dropped"), std::string::npos) << "a close between records is no fault";
}

TEST_F(Input, ASenderThatStopsInARecordIsDroppedAfterTheStallLimit) {
    std::unique_ptr<USock> sender;
    accept(sender);
    const Bytes a = record_of(frame_item(8, 4));
    write(*sender, a, 0, a.size() / 2);
    EXPECT_EQ(poll(), ViewerInput::Poll::Waiting);
    // The test clock stood at 0 when the half record came in. At 2999 ms the sender is still kept
    // and at 3000 ms it is dropped, so reaching the limit already counts as a stall.
    now += ViewerInput::kStallMilliseconds - 1;
    EXPECT_EQ(poll(), ViewerInput::Poll::Waiting);
    now += 1;
    EXPECT_EQ(poll(), ViewerInput::Poll::Lost);
    EXPECT_NE(out.find("glance: the sender is dropped: it sent nothing for 3000 ms in the middle "
                       "of a record\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("catch..."), std::string::npos);
    EXPECT_TRUE(items.empty());
}

TEST_F(Input, AnIdleSenderBetweenRecordsIsKept) {
    std::unique_ptr<USock> sender;
    accept(sender);
    now += 10 * ViewerInput::kStallMilliseconds;
    EXPECT_EQ(poll(), ViewerInput::Poll::Waiting);
    EXPECT_TRUE(input.connected());
}

TEST_F(Input, BrokenStreamsDropTheSenderNamingWhy) {
    Bytes damaged = record_of(frame_item(2, 2));
    damaged[16] ^= 0x55;
    Bytes cut = record_of(frame_item(2, 2));
    cut.resize(cut.size() - 3);
    const struct {
        const char* name;
        Bytes bytes;
        const char* why;
    } cases[] = {
        {"garbage", Bytes(40, 'x'), "it sent no item record (Read Error)"},
        {"a record the reader refuses", damaged, "its record was refused (Read Error)"},
        {"a close inside a record", cut, "it closed the connection in the middle of a record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text left from the case before could satisfy the search below. The input itself is kept,
        // so each later case also needs the previous sender's place to be free again.
        out.clear();
        std::unique_ptr<USock> sender;
        accept(sender);
        write(*sender, c.bytes, 0, c.bytes.size());
        // Closed before the first poll. Bytes sent ahead of the close are still delivered before
        // the end of the stream, so the first two cases are judged by their contents.
        sender.reset();
        ViewerInput::Poll result = ViewerInput::Poll::Waiting;
        for (int pass = 0; pass < 1000 && result == ViewerInput::Poll::Waiting; ++pass)
            result = poll();
        EXPECT_EQ(result, ViewerInput::Poll::Lost);
        EXPECT_NE(out.find(std::string("glance: the sender is dropped: ") + c.why),
                  std::string::npos)
            << out;
        EXPECT_TRUE(items.empty());
    }
}

TEST_F(Input, ASecondSenderWaitsInTheBacklogUntilTheFirstCloses) {
    std::unique_ptr<USock> first;
    accept(first);
    USock second("127.0.0.1", input.listenPort());
    ASSERT_TRUE(second.isConnected()) << "taken into the backlog";
    // Both temporaries live until the end of the full expression, so the pointer stays valid for
    // the write. This header goes out before the first sender's end item; receiving CT_END first
    // shows that the order follows the connections.
    second.write(record_of(make_header(2, 2, nullptr)).data(),
                 static_cast<int>(record_of(make_header(2, 2, nullptr)).size()));
    const Bytes end = record_of(make_end());
    write(*first, end, 0, end.size());
    EXPECT_EQ(poll(), ViewerInput::Poll::Item);
    EXPECT_EQ(eventType(items.back()), CT_END) << "the first sender is served";
    first.reset();
    EXPECT_EQ(poll(), ViewerInput::Poll::Lost);
    bool accepted = false;
    testing::internal::CaptureStdout();
    for (int pass = 0; pass < 1000 && !accepted; ++pass) accepted = input.waitForSender();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(poll(), ViewerInput::Poll::Item);
    EXPECT_EQ(eventType(items.back()), CT_HEADER) << "then the second";
}

TEST(ViewerInputPort, APortInUseIsRefusedNamingIt) {
    // The input is pointed at a port that `taken` still holds. Its constructor runs outside
    // thrown_text, so the failure has to come from waitForSender, where the listener is made.
    USock taken(0);
    ViewerInput input(taken.localPort());
    testing::internal::CaptureStderr();
    EXPECT_EQ(thrown_text([&] { input.waitForSender(); }), "already bounded!");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("glance: cannot listen on port " +
                                                          std::to_string(taken.localPort())),
              std::string::npos);
}

class Replay : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return testing::TempDir() + name; }
    void write(const std::string& file, const Bytes& bytes) const {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before replay opens it.
        std::ofstream(path(file), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The items replayed from `file` and what was printed.
    std::string replay(const std::string& file) {
        testing::internal::CaptureStdout();
        replay_file(path(file), [this](psv& item) { items.push_back(item); });
        return testing::internal::GetCapturedStdout();
    }
    std::vector<psv> items;
};

TEST_F(Replay, ARecordingIsHandedOnInOrderAndItsCleanEndIsSilent) {
    Bytes bytes;
    for (const psv& item : {make_header(2, 2, "CPU::u_1x16"), frame_item(2, 2), make_end()}) {
        const Bytes record = record_of(item);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    write("whole.rec", bytes);
    EXPECT_EQ(replay("whole.rec"), "");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(eventType(items[0]), CT_HEADER);
    EXPECT_EQ(eventType(items[2]), CT_END);
    write("empty.rec", {});
    EXPECT_EQ(replay("empty.rec"), "");
}

TEST_F(Replay, ACutDamagedOrMissingFileIsToldNamingIt) {
    const Bytes header = record_of(make_header(2, 2, nullptr));
    Bytes cut = header;
    const Bytes frame = record_of(frame_item(2, 2));
    // The frame lacks its last 5 bytes, so its prefix promises more than the file holds. The
    // header in front is whole; it is handed on, and its size is the offset named in the message.
    cut.insert(cut.end(), frame.begin(), frame.end() - 5);
    Bytes damaged = header;
    // Thirty bytes are more than a prefix, so the tail is refused as damaged and not reported as
    // cut short.
    damaged.insert(damaged.end(), 30, 'x');
    write("cut.rec", cut);
    write("damaged.rec", damaged);
    const struct {
        const char* file;
        std::string told;
        size_t items;
    } cases[] = {
        {"cut.rec",
         "the record at byte " + std::to_string(header.size()) + " of " + path("cut.rec") +
             " is cut short",
         1},
        {"damaged.rec",
         "the record at byte " + std::to_string(header.size()) + " of " + path("damaged.rec") +
             " is damaged",
         1},
        {"missing.rec", path("missing.rec") + " cannot be opened for replay", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        items.clear();
        const std::string out = replay(c.file);
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the message.
        EXPECT_EQ(out.rfind("glance: " + c.told, 0), 0u) << out;
        EXPECT_EQ(items.size(), c.items);
    }
}

}  // namespace
