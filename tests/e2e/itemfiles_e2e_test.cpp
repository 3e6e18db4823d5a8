// `run` recording with filesaver, replaying with readd, read and reads, and
// sending with sender to a listener of the test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BIOfs.h"
#include "USock.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "support/event_items.h"
#include "support/test_frame.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::source_settings;
using runner_harness::stage_block;

namespace {

const std::string kSteps = TEST_STEPS_LIBRARY;
const std::string kPixworks = PIXWORKS_LIBRARY;
// The defaults of the short recordings. kFrames = 4 makes a recording of 6 records: a header,
// frames 0 to 3 and an end.
const int kFrames = 4, kWidth = 8, kHeight = 6;

using Bytes = std::vector<char>;

// Gives an empty vector when the file cannot be opened, because the iterator of an unopened stream
// equals the end iterator at once. A missing file therefore shows up as a wrong record count in
// the caller, not as an error here.
Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of each whole record, in order.
std::vector<Bytes> split_records(const Bytes& bytes) {
    // The framing is taken from the bytes alone, without parsing any item: each record begins with
    // its 64-bit length. Comparing the pieces thus checks what was written and not what a reader
    // makes of it.
    std::vector<Bytes> records;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        int64_t size = 0;
        std::memcpy(&size, bytes.data() + at, 8);
        // The length covers the whole record, its own 8 bytes included, since `at` moves on by
        // just that much. Testing for less than 16 first stops a zero or negative length before
        // the cast and keeps the loop from standing still. A length that reaches past the end
        // stops it too.
        if (size < 16 || at + static_cast<size_t>(size) > bytes.size()) break;
        records.emplace_back(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + size));
        at += static_cast<size_t>(size);
    }
    // A tail that is no whole record fails the test but does not end it, and the records before it
    // are still returned. With records of 40 and 50 bytes in a file of 95, `at` stops at 90. An
    // empty file passes here, which is why callers check the count as well.
    EXPECT_EQ(at, bytes.size()) << "the stream does not end with a whole record";
    return records;
}

// The members go in verbatim, so strings need their own quotes. The closing newline lets several
// structs be joined with + into one settings text.
std::string text_struct(const std::string& name, const std::string& members) {
    return "  struct " + name + " { " + members + " }\n";
}

// `more` comes after the source settings and holds the structs of the steps that follow tsource,
// or is empty when they need none.
std::string recording_stage(const std::vector<std::string>& steps, const std::string& more) {
    return stage_block({kSteps, kPixworks}, steps,
                       source_settings(kFrames, kWidth, kHeight) + more);
}

// The ASSERT leaves only this helper, so the calling test carries on after a wrong count.
void expect_frames(const std::vector<Bytes>& records) {
    ASSERT_EQ(records.size(), static_cast<size_t>(kFrames + 2)) << "N frames give N + 2 records";
}

// Reads everything one peer sends on `listener`, on a thread of its own.
class Listener {
public:
    // Port 0 lets the system choose a free port. The socket is set up before the thread starts, so
    // port() can be asked at once and a run may connect as soon as the constructor returns.
    Listener()
        : socket(0), reader([this] {
              USock peer(socket.accept(), true);
              // The length of the stream is not known beforehand, so the loop reads until a read
              // no longer gives one byte, as happens once the peer closes.
              char byte = 0;
              while (peer.sock_read(&byte, 1) == 1) received.push_back(byte);
          }) {}
    // The bytes received once the peer has closed.
    const Bytes& bytes() {
        // Joining waits for the peer to close and makes the thread's writes to `received` visible
        // here. Call it after the run that connects, since without a connection the thread stays
        // in accept. The joinable test allows repeated calls, and the sender test makes two.
        if (reader.joinable()) reader.join();
        return received;
    }
    int port() const { return socket.localPort(); }

private:
    // The order of these members matters: they are initialised as declared, and the thread uses
    // both `socket` and `received` from its first moment, so `reader` has to stay last.
    USock socket;
    Bytes received;
    std::thread reader;
};

// A stream that changes its frames: kPerStream frames of 8 x 6 u_1x16, then a
// header of 4 x 2 f_1x32 frames and as many of those; each frame numbered.
const int kPerStream = 3;
// Writes nine records: a header, frames 0 to 2, a second header, frames 3 to 5 and one end record.
// No end stands between the two streams, so a reader has to accept a header in the middle of a
// file.
void write_two_streams(const std::string& path) {
    BIOfs out(path.c_str(), true);
    struct Stream {
        int width, height;
        const char* format;
        eType element;
    };
    // The format text and the element type of an entry have to agree, since
    // frames_under_their_headers derives the type from the text and compares it with the array.
    const Stream streams[] = {{8, 6, "CPU::u_1x16", Ushort}, {4, 2, "CPU::f_1x32", Float}};
    // Declared outside the loop over the streams so that the numbers run on: the second stream
    // starts at 3, and a lost or repeated frame shows in the numbers.
    int number = 0;
    for (const Stream& stream : streams) {
        make_header(stream.width, stream.height, stream.format).write(&out);
        for (int k = 0; k < kPerStream; ++k, ++number) {
            psv item = make_item(CT_DATA);
            item.declare("frame", number, true);
            cArray data(stream.element, stream.width, stream.height, 1);
            // The pattern depends on the frame number, so frames of one shape differ: byte 0 is 7
            // in frame 1 and 14 in frame 2. The cast wraps values above 255. For the float frames
            // these are just bit patterns.
            for (int i = 0; i < data.sizeOf(); ++i)
                data.data[i] = static_cast<uint8_t>(number * 7 + i);
            item.declare("data", data, true);
            item.write(&out);
        }
    }
    make_end().write(&out);
    // Closed here so that the file is complete before a run opens it.
    out.close();
}

// Checks that every frame of `records` has the shape that the header before
// it announces, and returns the frame numbers in order.
std::vector<int> frames_under_their_headers(const std::vector<psv>& records) {
    // Works as a small state machine: a 1001 record sets the expected shape, each 1002 record is
    // held against it, and 1003 has to be the last. Shape errors do not stop the walk, so the
    // returned numbers cover every data record.
    std::vector<int> numbers;
    // No real frame has these values, so a frame that comes before any header fails the shape
    // checks.
    int width = -1, height = -1;
    eType element = Empty;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const psv& record = records[i];
        const int type = record["eventType"].rInt();
        if (type == 1001) {
            width = record["dataX"].rInt();
            height = record["dataY"].rInt();
            // Any text other than CPU::f_1x32 counts as Ushort, which is enough for the two
            // formats that write_two_streams uses. A third format needs a branch of its own.
            element = record["dataFormat"].rString() == "CPU::f_1x32" ? Float : Ushort;
        } else if (type == 1002) {
            const cArray& data = record["data"].rCa();
            EXPECT_EQ(data.type, element);
            EXPECT_EQ(data.dx, width);
            EXPECT_EQ(data.dy, height);
            numbers.push_back(record["frame"].rInt());
        } else if (type == 1003) {
            EXPECT_EQ(i + 1, records.size()) << "the end comes last";
        }
    }
    return numbers;
}

}  // namespace

// A recording whose frames change after a second header, replayed into every
// chain shape: every frame arrives under a header of its own shape, and every
// header carries the settings of the stage it passes.
TEST(ItemFilesEndToEnd, RecordingOfTwoStreamsArrivesWholeUnderItsHeaders) {
    RunDirectory dir("itemfiles_two_streams");
    write_two_streams(dir.path("two.rec"));
    const std::string load = text_struct("load", "string name = \"two.rec\"");
    const std::string buffer = text_struct("Buff", "int Size = 1");
    struct Case {
        const char* name;
        std::string configuration;
        const char* saved;  // a file the chain records too, or null
    };
    // The last case declares 8 x 6 u_1x16, which fits only the first stream. Its frames 3 to 5
    // still have to arrive as 4 x 2 floats under the second header, so the declared settings must
    // not be forced on them.
    const Case cases[] = {
        {"read", stage_block({kPixworks}, {"read"}, load), nullptr},
        {"reads", stage_block({kPixworks}, {"reads"}, load), nullptr},
        {"read and a step with settings",
         stage_block({kPixworks}, {"read", "cbuff"}, load + buffer), nullptr},
        {"into a stage starting with merge",
         stage_block({kPixworks}, {"read"}, load) + stage_block({"", kPixworks}, {"merge"}),
         nullptr},
        {"into merge, h2d and filesaver",
         stage_block({kPixworks}, {"read"}, load) +
             stage_block({"", kPixworks}, {"merge", "h2d", "filesaver"},
                         text_struct("save", "string name = \"again.rec\"")),
         "again.rec"},
        {"into a stage declaring its frames instead of merge",
         stage_block({kPixworks}, {"read"}, load) +
             stage_block(
                 {kPixworks}, {"cbuff"},
                 "  int dataX = 8 int dataY = 6 string dataFormat = \"CPU::u_1x16\"\n" + buffer),
         nullptr},
    };
    // Holds 0 to 5. Comparing whole vectors catches lost, repeated and reordered frames in one
    // check.
    std::vector<int> all;
    for (int i = 0; i < 2 * kPerStream; ++i) all.push_back(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("replay.txt", c.configuration);
        // All cases share one directory and the same file names, so each run's results have to be
        // checked before the next case starts.
        RunResult result = dir.run("-c replay.txt -in two.rec -out out.rec");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(frames_under_their_headers(dir.records("out.rec")), all) << result.out;
        // Only the chain with filesaver has a second file. It is held to the same numbers and
        // shapes as the output, so both ways out of that stage are covered.
        if (c.saved != nullptr) {
            EXPECT_EQ(frames_under_their_headers(dir.records(c.saved)), all);
        }
    }
}

TEST(ItemFilesEndToEnd, ReplayingARecordingAndRecordingAgainGivesTheSameRecords) {
    RunDirectory dir("itemfiles_replay");
    dir.write("record.txt", recording_stage({"tsource", "filesaver"},
                                            text_struct("save", "string name = \"first.rec\"")));
    RunResult recorded = dir.run("-c record.txt");
    // An ASSERT, because everything below compares against this recording.
    ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    std::vector<Bytes> original = split_records(file_bytes(dir.path("first.rec")));
    expect_frames(original);

    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        // For `reads` the settings name a file that the test never creates, so the replay can
        // succeed only if -in takes precedence over the name in `load`. The other two readers get
        // no -in and have to use that name.
        std::string load = std::string(reader) == "reads" ? "string name = \"elsewhere.rec\""
                                                          : "string name = \"first.rec\"";
        dir.write("replay.txt",
                  stage_block({kPixworks}, {reader, "filesaver"},
                              text_struct("load", load) +
                                  text_struct("save", "string name = \"again.rec\"")));
        std::string arguments =
            std::string(reader) == "reads" ? "-c replay.txt -in first.rec" : "-c replay.txt";
        RunResult replayed = dir.run(arguments + " -out out.rec");
        ASSERT_EQ(replayed.status, 0) << replayed.out << replayed.err;
        std::vector<Bytes> again = split_records(file_bytes(dir.path("again.rec")));
        ASSERT_EQ(again.size(), original.size());
        // Record 0 is left out because a header carries the settings of the stage it passes, and
        // the replaying stage has other settings than the recording one. Frames and end record
        // have to match byte for byte.
        for (size_t i = 1; i < again.size(); ++i)
            EXPECT_EQ(again[i], original[i]) << "record " << i;
        std::vector<psv> out = dir.records("out.rec");
        ASSERT_EQ(out.size(), original.size()) << "the replayed stream leaves the last stage whole";
        // Index 0 is the header and index 1 holds frame 0, so index 2 is frame 1.
        EXPECT_EQ(out[2]["frame"].rInt(), 1);
        // One pixel is checked against the source's own formula: column 3, row 2 of frame 1. The
        // unequal coordinates would expose swapped axes.
        EXPECT_EQ(*reinterpret_cast<const uint16_t*>(out[2]["data"].rCa().getOffset(3, 2, 0)),
                  test_pixel(1, 3, 2));
    }
}

// A replay of many frames, with and without -out: the source reads each frame
// into its own array while the application drains the last one. Without -out
// that array never leaves the source; with -out each frame the application
// writes is the one recorded, though the source reads on meanwhile.
TEST(ItemFilesEndToEnd, ReplayingManyFramesRecordsAndWritesEachFrameAsRecorded) {
    RunDirectory dir("itemfiles_replay_many");
    const int frames = 60;
    dir.write("record.txt",
              stage_block({kSteps, kPixworks}, {"tsource", "filesaver"},
                          source_settings(frames, 64, 48) +
                              text_struct("save", "string name = \"first.rec\"")));
    RunResult recorded = dir.run("-c record.txt");
    ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    std::vector<Bytes> original = split_records(file_bytes(dir.path("first.rec")));
    ASSERT_EQ(original.size(), static_cast<size_t>(frames + 2));
    // The recording is kept in two forms: raw bytes to compare with again.rec, and parsed items to
    // compare the pixel data of out.rec, where the whole record is not compared.
    std::vector<psv> originalItems = dir.records("first.rec");

    dir.write("replay.txt", stage_block({kPixworks}, {"read", "filesaver"},
                                        text_struct("load", "string name = \"first.rec\"") +
                                            text_struct("save", "string name = \"again.rec\"")));
    // The text is appended directly to the arguments, so the second one needs its leading space.
    // The empty one is the run without an output file.
    for (const char* out : {"", " -out out.rec"}) {
        SCOPED_TRACE(*out != 0 ? "with -out" : "without -out");
        RunResult replayed = dir.run(std::string("-c replay.txt") + out);
        ASSERT_EQ(replayed.status, 0) << replayed.out << replayed.err;
        std::vector<Bytes> again = split_records(file_bytes(dir.path("again.rec")));
        ASSERT_EQ(again.size(), original.size());
        for (size_t i = 1; i < again.size(); ++i)
            EXPECT_EQ(again[i], original[i]) << "record " << i;
        // Without -out the run has no output file to read, and the check of again.rec above is the
        // whole test.
        if (*out == 0) continue;
        std::vector<psv> written = dir.records("out.rec");
        ASSERT_EQ(written.size(), original.size());
        // Both ends are left out, as the header and the end record carry no pixel data. With 62
        // records, i runs from 1 to 60.
        for (size_t i = 1; i + 1 < written.size(); ++i) {
            const cArray& data = written[i]["data"].rCa();
            const cArray& expected = originalItems[i]["data"].rCa();
            // This has to stop the test on a mismatch, because the memcmp below reads
            // expected.sizeOf() bytes from both arrays.
            ASSERT_EQ(data.sizeOf(), expected.sizeOf()) << "record " << i;
            EXPECT_EQ(std::memcmp(data.data, expected.data, expected.sizeOf()), 0) << "record " << i;
        }
    }
}

// The -out file fails at its first frame while the stage still records: the
// run fails, but only after the stream has ended, so the recording is whole.
TEST(ItemFilesEndToEnd, AnOutputThatCannotBeWrittenFailsTheRunAndLeavesTheRecordingWhole) {
    RunDirectory dir("itemfiles_output_full");
    const int frames = 40;
    dir.write("record.txt",
              stage_block({kSteps, kPixworks}, {"tsource", "filesaver"},
                          source_settings(frames, 256, 256) +
                              text_struct("save", "string name = \"saved.rec\"")));
    // /dev/full can be opened, but writing to it fails with "no space left", so the error comes up
    // while the stream is running and not during set-up.
    RunResult result = dir.run("-c record.txt -out /dev/full");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::string told = "cannot write to the output file [/dev/full]";
    const size_t first = result.err.find(told);
    EXPECT_NE(first, std::string::npos) << result.err;
    // The search goes on one character after the first hit, so a second message would be found. If
    // there was no first hit, npos + 1 wraps to 0 and the search simply covers the whole text
    // again.
    EXPECT_EQ(result.err.find(told, first + 1), std::string::npos) << "told once: " << result.err;
    std::vector<psv> saved = dir.records("saved.rec");
    // All 42 records have to be there, which shows that the failed output did not cut the stream
    // short for filesaver.
    ASSERT_EQ(saved.size(), static_cast<size_t>(frames + 2));
    EXPECT_EQ(saved.back()["eventType"].rInt(), 1003);
}

TEST(ItemFilesEndToEnd, ABrokenRecordingEndsTheReplayNamingTheFileAndTheByteAndFailsTheRun) {
    RunDirectory dir("itemfiles_broken");
    dir.write("record.txt", recording_stage({"tsource", "filesaver"},
                                            text_struct("save", "string name = \"first.rec\"")));
    ASSERT_EQ(dir.run("-c record.txt").status, 0);
    const Bytes whole = file_bytes(dir.path("first.rec"));
    const std::vector<Bytes> records = split_records(whole);
    // The sum of the header and of frames 0 and 1. With a header of 200 bytes and frames of 150 it
    // is 500, and the first case below then ends its file at byte 530.
    size_t third = 0;  // where the record of the third frame begins
    for (size_t i = 0; i < 3; ++i) third += records[i].size();
    struct Case {
        const char* name;
        Bytes bytes;
        std::string told;
    };
    // The two cuts differ in kind. The first falls 30 bytes into a record, after its length field,
    // so the length promises more than the file holds. The second falls exactly between two
    // records, so nothing is damaged and only the end record is lacking.
    const Case cases[] = {
        {"cut inside a frame", Bytes(whole.begin(), whole.begin() + static_cast<long>(third + 30)),
         "the record at byte " + std::to_string(third) +
             " of broken.rec is cut short (the file ends at byte " + std::to_string(third + 30) +
             ")"},
        {"no end record", Bytes(whole.begin(), whole.begin() + static_cast<long>(third)),
         "broken.rec ends at byte " + std::to_string(third) + " without an end record"},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the first reader opens it. Opening it also discards the bytes of the
        // previous case.
        std::ofstream(dir.path("broken.rec"), std::ios::binary)
            .write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        // Here `reads` runs without -in and has to take the name from `load`, the counterpart of
        // the replay test above.
        for (const char* reader : {"read", "readd", "reads"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + reader);
            dir.write("replay.txt",
                      stage_block({kPixworks}, {reader},
                                  text_struct("load", "string name = \"broken.rec\"")));
            RunResult result = dir.run("-c replay.txt -out out.rec");
            EXPECT_NE(result.status, 0) << result.out << result.err;
            EXPECT_NE((result.out + result.err).find(c.told), std::string::npos)
                << result.out << result.err;
            std::vector<psv> out = dir.records("out.rec");
            // The broken file holds no end record, so the end item has to come from the replay
            // itself. Later stages and the output thus see a finished stream even when the run
            // fails.
            ASSERT_EQ(out.size(), 4u) << "the header, the two whole frames and the end item";
            EXPECT_EQ(out.back()["eventType"].rInt(), 1003);
            EXPECT_EQ(out[2]["frame"].rInt(), 1);
        }
    }
}

TEST(ItemFilesEndToEnd, ARecordWithoutEventTypeIsRefusedByReadsAndReadd) {
    RunDirectory dir("itemfiles_untyped");
    dir.write("record.txt", recording_stage({"tsource", "filesaver"},
                                            text_struct("save", "string name = \"first.rec\"")));
    ASSERT_EQ(dir.run("-c record.txt").status, 0);
    std::vector<psv> records = dir.records("first.rec");
    // Index 2 is frame 1. Its length field and all other members stay valid, so the file can still
    // be split into records.
    records[2].remove("eventType", true);
    {
        // The braces close the file before file_bytes reads it back.
        BIOfs out(dir.path("untyped.rec").c_str(), true);
        for (const psv& record : records) record.write(&out);
    }
    const std::vector<Bytes> pieces = split_records(file_bytes(dir.path("untyped.rec")));
    // The record lies behind the header and frame 0, so its place is the sum of their sizes. They
    // are measured in the new file, since that is the one the message speaks of.
    const std::string place = "[eventType] not found in the record at byte " +
                              std::to_string(pieces[0].size() + pieces[1].size()) +
                              " of untyped.rec";
    for (const char* reader : {"read", "readd", "reads"}) {
        SCOPED_TRACE(reader);
        dir.write("replay.txt", stage_block({kPixworks}, {reader},
                                            text_struct("load", "string name = \"untyped.rec\"")));
        RunResult result = dir.run("-c replay.txt -out out.rec");
        std::vector<psv> out = dir.records("out.rec");
        // Whichever way a reader treats the record, it must not pass it on.
        for (const psv& item : out) EXPECT_TRUE(item.isFound("eventType"));
        // `read` drops the record and still ends with 0, unlike in the next test, where a skipped
        // frame gives status 1. Of the 6 records 5 remain. The other two readers have to stop and
        // name the place.
        if (std::string(reader) == "read") {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_EQ(out.size(), static_cast<size_t>(kFrames + 1)) << "the record is skipped";
        } else {
            EXPECT_NE(result.status, 0) << result.out << result.err;
            EXPECT_NE(result.err.find(place), std::string::npos) << result.err;
        }
    }
}

// `read` skips a recorded frame it cannot take, tells why, replays the rest,
// and the run ends non-zero.
TEST(ItemFilesEndToEnd, ReadSkipsARecordedFrameItCannotTakeAndFailsTheRun) {
    RunDirectory dir("itemfiles_misfit");
    dir.write("record.txt", recording_stage({"tsource", "filesaver"},
                                            text_struct("save", "string name = \"first.rec\"")));
    ASSERT_EQ(dir.run("-c record.txt").status, 0);
    // One frame that is a row higher, 8 x 7 instead of 8 x 6. It comes from a real recording, so
    // nothing but its shape is out of place.
    dir.write("other.txt", stage_block({kSteps, kPixworks}, {"tsource", "filesaver"},
                                       source_settings(1, kWidth, kHeight + 1) +
                                           text_struct("save", "string name = \"other.rec\"")));
    ASSERT_EQ(dir.run("-c other.txt").status, 0);
    // Record 0 is the header, so the frame is record 1. The first case's lambda captures this
    // variable by reference, so it has to outlive the loop over the cases.
    psv otherFrame = dir.records("other.rec")[1]["data"];
    struct Case {
        const char* name;
        std::function<void(psv&)> spoil;
        const char* told;
    };
    const Case cases[] = {
        {"a frame of another height", [&](psv& r) { r.declare("data", otherFrame.rCa(), true); },
         "the record is skipped"},
        {"data that is no Array", [](psv& r) { r.declare("data", 5, true); },
         "FileReader: recorded [data] is no Array; the record is skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each case, so that the damage of one case does not carry over to the
        // next.
        std::vector<psv> records = dir.records("first.rec");
        // The old member is removed first, so the record ends up with the spoilt [data] in place
        // of the recorded one.
        records[2].remove("data", true);
        c.spoil(records[2]);
        {
            BIOfs out(dir.path("spoilt.rec").c_str(), true);
            for (const psv& record : records) record.write(&out);
        }
        dir.write("replay.txt", stage_block({kPixworks}, {"read"},
                                            text_struct("load", "string name = \"spoilt.rec\"")));
        RunResult result = dir.run("-c replay.txt -out out.rec");
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.told), std::string::npos)
            << result.out << result.err;
        std::vector<psv> out = dir.records("out.rec");
        // Of 6 records 5 remain, and the last is still the end: the skipped frame fails the run
        // without ending the stream.
        ASSERT_EQ(out.size(), records.size() - 1) << "every record but the spoilt one";
        EXPECT_EQ(out.back()["eventType"].rInt(), 1003);
    }
}

TEST(ItemFilesEndToEnd, SenderDeliversTheRecordedStreamAndLeavesTheOutputUnchanged) {
    RunDirectory dir("itemfiles_sender");
    // The baseline: the same source without `sender`, whose output the second half of the test
    // compares with.
    dir.write("plain.txt", recording_stage({"tsource"}, ""));
    ASSERT_EQ(dir.run("-c plain.txt -out plain.rec").status, 0);

    // Has to exist before the run, which connects while it works and needs the port number among
    // its arguments.
    Listener listener;
    // The configuration names port 1 while the listener has another one, so the bytes can arrive
    // only if -port overrides the setting.
    dir.write("send.txt",
              recording_stage({"tsource", "sender", "filesaver"},
                              text_struct("sender", "string host = \"127.0.0.1\" int port = 1") +
                                  text_struct("save", "string name = \"sent.rec\"")));
    RunResult sent =
        dir.run("-c send.txt -out sent_out.rec -port " + std::to_string(listener.port()));
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    // `sender` and filesaver stand in the same stage, so the bytes sent have to equal the bytes
    // saved, header included.
    EXPECT_EQ(listener.bytes(), file_bytes(dir.path("sent.rec")));
    expect_frames(split_records(listener.bytes()));

    std::vector<Bytes> plain = split_records(file_bytes(dir.path("plain.rec")));
    std::vector<Bytes> withSender = split_records(file_bytes(dir.path("sent_out.rec")));
    ASSERT_EQ(withSender.size(), plain.size());
    // The headers are left out because the two stages have different settings.
    for (size_t i = 1; i < plain.size(); ++i) EXPECT_EQ(withSender[i], plain[i]) << "record " << i;
}

TEST(ItemFilesEndToEnd, AViewerThatClosesEarlyIsToldWithTheBytesSentAndTheRunGoesOn) {
    // More frames than the connection's buffers hold, so that the stream
    // outlasts the viewer.
    const int frames = 30, width = 640, height = 480;
    // At two bytes a pixel, as the replay test reads the source's frames, one frame takes 614400
    // bytes and all 30 take 18432000, while the viewer reads only 5000.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        USock listener(0);
        std::thread viewer([&] {
            const USock::Handle peer = listener.accept();
            char first[5000];
            size_t got = 0;
            // recv may deliver fewer bytes than asked for, so it is repeated until 5000 have come.
            // A result of 0 or less ends the loop, which also covers the connection made below
            // only to release accept.
            while (got < sizeof first) {
                const ssize_t n = ::recv(peer, first + got, sizeof first - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            if (reset) {
                // Lingering switched on with a time of 0 makes close drop the connection with a
                // reset instead of the normal shutdown, so the sender meets a different error in
                // this round.
                const linger abort{1, 0};
                ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            ::close(peer);
        });
        RunDirectory dir("itemfiles_viewer_gone");
        const std::string port = std::to_string(listener.localPort());
        dir.write("send.txt",
                  stage_block(
                      {kSteps, kPixworks}, {"tsource", "sender"},
                      source_settings(frames, width, height) +
                          text_struct("sender", "string host = \"127.0.0.1\" int port = " + port)));
        RunResult result = dir.run("-c send.txt -out out.rec");
        { USock unblock("127.0.0.1", listener.localPort()); }  // for a run that never connected
        // Joined before the first ASSERT below: an early return with the thread still joinable
        // would end the whole test program. The thread also uses `listener` and `reset` by
        // reference.
        viewer.join();
        EXPECT_EQ(result.status, 0) << "sending is best effort: " << result.err;
        // The expected text stops at the bracket because the reason inside it may differ between a
        // closed and a reset connection.
        const std::string told =
            "sender: the connection to the viewer at 127.0.0.1:" + port + " broke (";
        const size_t at = result.out.find(told);
        ASSERT_NE(at, std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(told, at + 1), std::string::npos) << "told once";
        // The byte count has to stand in the same line as the message, so the search is limited to
        // that line.
        const size_t line_end = result.out.find('\n', at);
        EXPECT_NE(result.out.substr(at, line_end - at).find(" bytes had been sent"),
                  std::string::npos)
            << result.out;
        // 30 frames give 32 records, so the output is complete although the viewer left during the
        // stream.
        EXPECT_EQ(split_records(file_bytes(dir.path("out.rec"))).size(),
                  static_cast<size_t>(frames + 2))
            << "every item reaches the output";
    }
}

TEST(ItemFilesEndToEnd, WithNobodyListeningTheRunEndsNormally) {
    int port;
    {
        // The system picks a free port for the probe, and leaving the braces releases it. The
        // number then belongs to a port on which nobody listens.
        USock probe(0);
        port = probe.localPort();
    }
    RunDirectory dir("itemfiles_nobody");
    dir.write("send.txt",
              recording_stage({"tsource", "sender"},
                              text_struct("sender", "int port = " + std::to_string(port))));
    RunResult result = dir.run("-c send.txt -out out.rec");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The failed connection is reported on the error stream, yet the status stays 0 and the step
    // still prints its time.
    EXPECT_NE(result.err.find("Connect Error \n"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find(" CPUSender time = "), std::string::npos) << result.out;
    expect_frames(split_records(file_bytes(dir.path("out.rec"))));
}
