// filesaver, readd, read and reads: recording the item stream and replaying it.
#include <cstdio>
#include <string>
#include <vector>

#include "BIOfs.h"
#include "handles.h"
#include "itemfiles_support.h"

using namespace itemfiles;

namespace {

// Drives the filesaver step and the readers readd, read and reads through their item interface and
// compares what they write, pass on, print and throw. A test first makes a recording, through
// filesaver or directly as records, and sometimes cuts or damages its bytes. ReplayChain then
// sends a header that names the file, runs the reader until the end item and collects what comes
// out behind a second filesaver. The header has to go in before the runs, because it opens the
// recording. The tests share three file names in the temporary directory, which TearDown removes.
class ItemFiles : public testing::Test {
protected:
    std::string path(const std::string& name) const {
        return testing::TempDir() + "itemfiles_" + name;
    }
    void TearDown() override {
        // Most tests make only some of these files; std::remove reports a missing one through its
        // return value, which is ignored here.
        for (const char* made : {"a.rec", "b.rec", "c.rec"}) std::remove(path(made).c_str());
    }
};

// A replay stage: the reader as source, then a filesaver recording what it passes.
struct ReplayChain {
    // Items go from the reader to the saver and from there to source.out, so the collector sees
    // what the saver lets through. With an empty `to` the header gets no save name and the saver
    // only passes items on.
    ReplayChain(const char* reader, const std::string& from, const std::string& to)
        : source(pixworks(), reader), saver(pixworks().create("filesaver")) {
        source.step->setNext(saver.get());
        saver->setNext(&source.out);
        header.init(Struct);
        header.declare("eventType", CT_HEADER, true);
        set_group_string(header, "load", "name", from);
        if (!to.empty()) set_group_string(header, "save", "name", to);
    }
    void start() { source.put(header); }
    // Runs the source as the stage does until it leaves 1003 in its item,
    // then passes the end once more; returns the number of runs.
    int runToEnd() {
        // One item serves the whole replay, as the reader reports through it what it has just
        // passed. A recording of 4 frames takes 5 runs: four that pass a frame and one that leaves
        // CT_END.
        psv runItem;
        runItem.init(Struct);
        runItem.declare("eventType", CT_DATA, true);
        int runs = 0;
        while (true) {
            source.put(runItem);
            ++runs;
            if (event_type(runItem) == CT_END) break;
            // The run may have left the type of the record it replayed in the item, for instance
            // that of a header in mid-stream, so the next run is asked for as a data item again.
            runItem["eventType"].rInt() = CT_DATA;
        }
        // This second end is not counted in `runs`. The tests expect one CT_END behind the reader
        // for both puts together, so an end that was passed twice would show up.
        source.put(runItem);
        return runs;
    }

    // Declared before `saver`, so that it is destroyed after it: the saver holds a pointer to
    // source.out.
    StepUnderTest source;
    std::unique_ptr<cChain> saver;
    psv header;
};

}  // namespace

TEST_F(ItemFiles, FilesaverRecordsHeaderFramesOtherItemsAndEndAndPassesItemsUnchanged) {
    StepUnderTest saver(pixworks(), "filesaver");
    psv header = header_saving_to(path("a.rec"), 4, 3);
    saver.put(header);
    auto frame = numbered_frame(7, 4, 3);
    psv item = frame->item();
    saver.put(item);
    // A header under another type stands for items that are neither header, frame nor end; they
    // have to be recorded and passed on as well.
    psv marked = make_header(4, 3, nullptr);
    marked["eventType"].rInt() = CT_NOFORMAT;
    saver.put(marked);
    // A data item without any handle is legal input: there are no pixels to add, and its other
    // members are recorded as they are.
    psv bare = make_data(0);
    bare.remove("handle", true);
    bare.declare("note", std::string("no frame"), true);
    saver.put(bare);
    saver.putCopy(make_end());

    std::vector<int> passedTypes;
    for (const PassedItem& passed : saver.out.passed) passedTypes.push_back(passed.eventType);
    EXPECT_EQ(passedTypes, (std::vector<int>{CT_HEADER, CT_DATA, CT_NOFORMAT, CT_DATA, CT_END}));
    EXPECT_EQ(saver.out.passed[1].handle, frame->handle()) << "the item passed on keeps its handle";

    bool whole = false;
    std::vector<psv> records = records_of(file_bytes(path("a.rec")), &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["save"]["name"].rString(), path("a.rec"));
    // The recorded form differs from the item passed on: in the file the pixels stand as "data" in
    // place of the handle, while the item downstream still has its handle and was not altered by
    // the recording.
    EXPECT_FALSE(records[1].isFound("handle"));
    EXPECT_TRUE(same_pixels(records[1]["data"].rCa(), frame->pixels()));
    EXPECT_EQ(event_type(records[2]), CT_NOFORMAT);
    EXPECT_EQ(records[3]["note"].rString(), "no frame");
    EXPECT_EQ(event_type(records[4]), CT_END);
}

TEST_F(ItemFiles, FilesaverWithoutNameRecordsNothingAndANewHeaderEmptiesTheFile) {
    record_frames(path("a.rec"), 3, 2, 2);
    // Makes sure that the file is longer than the new stream, 3 frames with header and end.
    // Otherwise the count of 2 at the end would not show that the old records are gone.
    ASSERT_EQ(records_of(file_bytes(path("a.rec"))).size(), 5u);

    StepUnderTest unnamed(pixworks(), "filesaver");
    put_stream(unnamed, make_header(2, 2, "CPU::u_1x16"), 2, 2, 2);
    EXPECT_EQ(unnamed.out.count(CT_DATA), 2);

    StepUnderTest again(pixworks(), "filesaver");
    psv header = header_saving_to(path("a.rec"), 2, 2);
    again.put(header);
    again.putCopy(make_end());
    EXPECT_EQ(records_of(file_bytes(path("a.rec"))).size(), 2u)
        << "header and end of the new stream only";
}

TEST_F(ItemFiles, FilesaverRefusesAFileItCannotCreateAndReportsAFailedWrite) {
    StepUnderTest saver(pixworks(), "filesaver");
    psv header = header_saving_to(path("no/such/dir/a.rec"), 2, 2);
    EXPECT_NE(thrown_by([&] { saver.put(header); }).find("cannot be created"), std::string::npos);
    // The refusal comes before the header is passed on, so the steps behind do not start a stream
    // that is not being recorded.
    EXPECT_EQ(saver.out.count(CT_HEADER), 0);

    StepUnderTest full(pixworks(), "filesaver");
    // /dev/full can be opened like a file, but writing to it fails for lack of space, so the
    // header is accepted and the error comes later.
    full.put(header = header_saving_to("/dev/full", 256, 256));
    auto frame = numbered_frame(1, 256, 256);
    std::string failure;
    // Buffering decides which item meets the error. A frame holds 256 x 256 x 2 = 131072 bytes,
    // and up to four are sent; if none of them fails, the end item has to bring the error out.
    for (int i = 0; i < 4 && failure.empty(); ++i)
        failure = thrown_by([&] { full.putCopy(frame->item()); });
    if (failure.empty()) failure = thrown_by([&] { full.putCopy(make_end()); });
    EXPECT_NE(failure.find("writing /dev/full failed"), std::string::npos) << failure;
    // The end above may or may not have been sent or passed, depending on where the failure came,
    // hence the check for at least one and not for exactly one.
    full.putCopy(make_end());
    EXPECT_GE(full.out.count(CT_END), 1) << "the end item passes also after a failed write";
}

TEST_F(ItemFiles, FilesaverRefusesAFrameThatDoesNotFitTheStream) {
    StepUnderTest saver(pixworks(), "filesaver");
    psv header = header_saving_to(path("a.rec"), 4, 2);
    saver.put(header);
    // Only the width differs, 5 against 4 in the header. The frame is neither cropped nor passed
    // on: the saver throws and the data count stays 0.
    TestFrame wide(Ushort, 5, 2);
    std::string failure = thrown_by([&] { saver.putCopy(wide.item()); });
    EXPECT_NE(failure.find("does not fit the stream's 4 x 2 u_1x16 frames"), std::string::npos)
        << failure;
    EXPECT_EQ(saver.out.count(CT_DATA), 0);
}

TEST_F(ItemFiles, FilesaverDestroyedBeforeTheEndLeavesWholeRecords) {
    {
        // The inner scope destroys the saver while its stream is still open. Its destructor has to
        // leave the header and the frame complete in the file, although no end record follows
        // them.
        StepUnderTest saver(pixworks(), "filesaver");
        psv header = header_saving_to(path("a.rec"), 8, 8);
        saver.put(header);
        auto frame = numbered_frame(2, 8, 8);
        saver.putCopy(frame->item());
    }
    bool whole = false;
    EXPECT_EQ(records_of(file_bytes(path("a.rec")), &whole).size(), 2u);
    EXPECT_TRUE(whole);
}

TEST_F(ItemFiles, AHandleWithoutCpuPixelsIsRecordedWithoutHandleAndSaysSo) {
    StepUnderTest saver(pixworks(), "filesaver");
    psv header = header_saving_to(path("a.rec"), 2, 2);
    saver.put(header);
    // A fresh handle without a CPU array attached. The saver treats this as something to report
    // and not as an error: the item is still recorded, but with neither "handle" nor "data", so
    // the file has 3 records.
    uint32_t gpuOnly = allocHandle();
    std::string output = stdout_of([&] { saver.putCopy(make_data(gpuOnly)); });
    freeHandle(gpuOnly);
    saver.putCopy(make_end());
    EXPECT_NE(output.find("holds no CPU pixel array"), std::string::npos) << output;
    std::vector<psv> records = records_of(file_bytes(path("a.rec")));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[1].isFound("handle"));
    EXPECT_FALSE(records[1].isFound("data"));
}

TEST_F(ItemFiles, ReplayAndRecordAgainGivesTheSameRecords) {
    const int frames = 4;
    record_frames(path("a.rec"), frames, 5, 3);
    // Compared as raw bytes, record by record, so that a member added, lost or reordered by the
    // replay would show even if the pixels were right.
    std::vector<std::vector<char>> original = record_bytes(file_bytes(path("a.rec")));
    ASSERT_EQ(original.size(), static_cast<size_t>(frames + 2));

    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), path("b.rec"));
        std::string output = stdout_of([&] {
            chain.start();
            EXPECT_EQ(chain.runToEnd(), frames + 1);
        });
        // readd and read print the name of the file they open, reads does not; the two sides of
        // the comparison are both true or both false.
        EXPECT_EQ(output.find(path("a.rec") + " filename") != std::string::npos,
                  std::string(reader) != "reads");
        EXPECT_EQ(chain.source.out.count(CT_DATA), frames);
        EXPECT_EQ(chain.source.out.count(CT_END), 1);

        std::vector<std::vector<char>> again = record_bytes(file_bytes(path("b.rec")));
        ASSERT_EQ(again.size(), original.size());
        // Starts at 1 because the header records differ by design: the replayed one has b.rec as
        // save name and also carries the load group. Frames and end must match byte for byte.
        for (size_t i = 1; i < again.size(); ++i)
            EXPECT_EQ(again[i], original[i]) << "record " << i;
        psv replayedHeader = records_of(file_bytes(path("b.rec")))[0];
        EXPECT_EQ(replayedHeader["dataX"].rInt(), 5);
        EXPECT_EQ(replayedHeader["dataFormat"].rString(), "CPU::u_1x16");
        EXPECT_EQ(replayedHeader["load"]["name"].rString(), path("a.rec"));

        // Frames are numbered from 0, so index 1 is numbered_frame(1). Taking one that is not the
        // last also shows that the frames read after it did not change what was collected.
        const PassedItem& second = *chain.source.out.ofType(CT_DATA)[1];
        auto expected = numbered_frame(1, 5, 3);
        if (std::string(reader) == "readd") {
            EXPECT_TRUE(same_pixels(second.item["data"].rCa(), expected->pixels()));
        } else {
            ASSERT_TRUE(second.hasPixels);
            EXPECT_FALSE(second.item.isFound("data"));
            EXPECT_TRUE(same_pixels(second.pixels, expected->pixels()));
        }
    }
}

namespace {

// One damaged recording with the outcome expected of every reader. The message is split around the
// file name because the path is known only in the test.
struct Imperfect {
    const char* name;
    std::vector<char> bytes;
    int wholeFrames;     // frames replayed before the failure
    std::string before;  // the failure's text before and after the file name
    std::string after;
};

// Recordings of 3 frames of 4 x 2 that a replay must survive.
std::vector<Imperfect> imperfect_recordings(const std::string& scratch) {
    record_frames(scratch, 3, 4, 2);
    std::vector<char> whole = file_bytes(scratch);
    std::vector<std::vector<char>> records = record_bytes(whole);
    // Drops exactly the last record, the end. The frames stay whole, so all 3 are replayed before
    // the reader notices that the file stops.
    std::vector<char> noEnd(whole.begin(), whole.end() - static_cast<long>(records.back().size()));
    // Byte offset of the second frame's record, behind the header and the first frame. The cut
    // lies halfway into that record, so one frame is still replayed and the message names this
    // offset as the place of the failure.
    size_t second = records[0].size() + records[1].size();
    size_t cut = second + records[2].size() / 2;
    std::vector<char> truncated(whole.begin(), whole.begin() + static_cast<long>(cut));
    // The first frame's record announces more bytes than any record may hold.
    std::vector<char> damaged = whole;
    const int64_t huge = int64_t{1} << 40;
    // A record starts with its length as a 64-bit number; only these 8 bytes are overwritten. The
    // record follows the header directly, so no frame is replayed.
    std::memcpy(damaged.data() + records[0].size(), &huge, sizeof huge);
    const std::string at = "the record at byte ";
    return {{"without end record", noEnd, 3, "",
             " ends at byte " + std::to_string(noEnd.size()) + " without an end record"},
            {"cut inside a frame", truncated, 1, at + std::to_string(second) + " of ",
             " is cut short (the file ends at byte " + std::to_string(cut) + ")"},
            {"damaged record", damaged, 0, at + std::to_string(records[0].size()) + " of ",
             " is damaged (Read Error)"}};
}

}  // namespace

TEST_F(ItemFiles, ImperfectRecordingsEndAsEachReaderPromises) {
    for (const Imperfect& recording : imperfect_recordings(path("c.rec"))) {
        write_bytes(path("a.rec"), recording.bytes);
        for (const char* reader : {"readd", "read", "reads"}) {
            SCOPED_TRACE(std::string(recording.name) + " / " + reader);
            ReplayChain chain(reader, path("a.rec"), "");
            std::string failure;
            // The counter runs on across replays, so only its growth by one is compared, not its
            // value.
            const int failuresBefore = failuresGoneOn();
            std::string output = stdout_of([&] {
                chain.start();
                failure = thrown_by([&] { chain.runToEnd(); });
            });
            EXPECT_EQ(chain.source.out.count(CT_DATA), recording.wholeFrames);
            // read treats a bad recording as the end of the stream: it prints the failure, passes
            // an end item and throws nothing. readd and reads throw instead.
            if (std::string(reader) == "read") {
                EXPECT_EQ(failure, "");
                EXPECT_NE(output.find("     read error \"read error\"\n"), std::string::npos)
                    << output;
                EXPECT_EQ(chain.source.out.count(CT_END), 1);
                EXPECT_EQ(failuresGoneOn(), failuresBefore + 1) << "the run ends non-zero";
                // read has its message in the output and the others in the exception; from here on
                // one check serves both.
                failure = output;
            }
            EXPECT_NE(failure.find(recording.before + path("a.rec") + recording.after),
                      std::string::npos)
                << failure;
        }
    }
}

TEST_F(ItemFiles, AHeaderInTheMiddleIsPassedOnAndSetsUpTheFramesAfterIt) {
    {
        StepUnderTest saver(pixworks(), "filesaver");
        psv first = header_saving_to(path("a.rec"), 4, 2);
        saver.put(first);
        saver.putCopy(numbered_frame(0, 4, 2)->item());
        // This header names no file to save to, yet the replay below expects it and its frame in
        // a.rec: a header in mid-stream without a name does not end the recording. It also
        // replaces the expected shape, or the 3 x 5 frame would be refused.
        psv second = make_header(3, 5, "CPU::u_1x16");
        saver.put(second);
        saver.putCopy(numbered_frame(1, 3, 5)->item());
        saver.putCopy(make_end());
    }
    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        stdout_of([&] {
            chain.start();
            chain.runToEnd();
        });
        std::vector<int> types;
        for (const PassedItem& passed : chain.source.out.passed) types.push_back(passed.eventType);
        EXPECT_EQ(types, (std::vector<int>{CT_HEADER, CT_DATA, CT_HEADER, CT_DATA, CT_END}));
        const PassedItem& last = *chain.source.out.ofType(CT_DATA).back();
        auto expected = numbered_frame(1, 3, 5);
        const cArray& pixels =
            std::string(reader) == "readd" ? last.item["data"].rCa() : last.pixels;
        EXPECT_TRUE(same_pixels(pixels, expected->pixels()));
    }
}

namespace {

// A recording of one header of 4 x 2 u_1x16 frames and the given data records.
void write_recording(const std::string& path, const std::vector<psv>& dataRecords) {
    psv header = make_header(4, 2, "CPU::u_1x16");
    // A handle from the recording process means nothing in a replay. The number is put in so that
    // the tests can see it dropped from the header.
    header.declare("handle", 77, true);
    BIOfs out(path.c_str(), true);
    header.write(&out);
    for (const psv& record : dataRecords) record.write(&out);
    make_end().write(&out);
}

// A frame as it stands in a recording, with its pixels inline and no handle. Writing it directly
// allows shapes that filesaver would refuse to record.
psv data_record(eType type, int dx, int dy) {
    psv record = make_data(0);
    record.remove("handle", true);
    record.declare("data", cArray(type, dx, dy, 1), true);
    return record;
}

}  // namespace

TEST_F(ItemFiles, RecordedFramesThatDoNotFitTheTextureAreRefused) {
    struct Case {
        const char* name;
        psv record;
        // Outcome for read: "texture" means passed on by handle, "inline" passed on with its own
        // "data", "skipped" reported and not passed on. For reads, whatever is not "texture" ends
        // the replay with an exception.
        const char* readOutcome;  // "texture", "inline", "skipped"
    };
    psv withHandle = data_record(Ushort, 4, 2);
    withHandle.declare("handle", 5, true);
    std::vector<Case> cases = {
        {"fits", data_record(Ushort, 4, 2), "texture"},
        {"recorded handle", withHandle, "texture"},
        {"other element type", data_record(Float, 4, 2), "skipped"},
        {"fewer rows", data_record(Ushort, 4, 1), "skipped"},
        {"more rows", data_record(Ushort, 4, 9), "skipped"},
        {"other row length", data_record(Ushort, 6, 2), "inline"},
    };
    for (const Case& c : cases) {
        // A fitting frame follows the one under test, so that a reader that goes on has something
        // to deliver after it.
        write_recording(path("a.rec"), {c.record, data_record(Ushort, 4, 2)});
        for (const char* reader : {"read", "reads"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + reader);
            ReplayChain chain(reader, path("a.rec"), "");
            std::string failure;
            std::string output = stdout_of([&] {
                chain.start();
                failure = thrown_by([&] { chain.runToEnd(); });
            });
            EXPECT_FALSE(chain.source.out.passed[0].item.isFound("handle"))
                << "a recorded handle is dropped";
            bool fits = std::string(c.readOutcome) == "texture";
            if (std::string(reader) == "reads") {
                EXPECT_EQ(failure.empty(), fits) << failure;
                if (!fits) {
                    EXPECT_NE(failure.find("does not fit"), std::string::npos) << failure;
                }
                continue;
            }
            EXPECT_EQ(failure, "");
            std::vector<const PassedItem*> data = chain.source.out.ofType(CT_DATA);
            std::string outcome = std::string(c.readOutcome);
            // A skipped record leaves only the fitting frame, so data[0] below is that second
            // frame and has its pixels in the texture. In the other cases data[0] is the record
            // under test.
            ASSERT_EQ(data.size(), outcome == "skipped" ? 1u : 2u);
            EXPECT_EQ(data[0]->item.isFound("data"), outcome == "inline");
            EXPECT_EQ(data[0]->hasPixels, outcome != "inline");
            EXPECT_EQ(output.find("does not fit") != std::string::npos, outcome == "skipped")
                << output;
        }
    }
}

TEST_F(ItemFiles, ARecordWithoutEventTypeIsSkippedByReadAndRefusedByTheOthers) {
    psv untyped = data_record(Ushort, 4, 2);
    untyped.remove("eventType", true);
    // The untyped record lies between two good ones: read drops it and delivers 2 frames, while
    // readd and reads stop at it with 1.
    write_recording(path("a.rec"), {data_record(Ushort, 4, 2), untyped, data_record(Ushort, 4, 2)});
    const std::string place = "[eventType] not found in the record at byte ";
    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        std::string failure;
        stdout_of([&] {
            chain.start();
            failure = thrown_by([&] { chain.runToEnd(); });
        });
        const bool skipped = std::string(reader) == "read";
        EXPECT_EQ(chain.source.out.count(CT_DATA), skipped ? 2 : 1);
        EXPECT_EQ(failure.empty(), skipped) << failure;
        if (!skipped) {
            EXPECT_NE(failure.find(place), std::string::npos) << failure;
            EXPECT_NE(failure.find(" of " + path("a.rec")), std::string::npos) << failure;
        }
        for (const PassedItem& passed : chain.source.out.passed)
            EXPECT_NE(passed.eventType, 0) << "an item without eventType was passed on";
    }
}

TEST_F(ItemFiles, ReplayMergesTheRecordedHeaderUnderTheStagesSettings) {
    record_frames(path("a.rec"), 1, 4, 2);
    ReplayChain chain("readd", path("a.rec"), path("own.rec"));
    // Both headers have a dataX, 9 here and 4 in the recording. Members that describe the frames
    // come from the recording, since the pixels have that shape; for others, such as the save
    // name, the stage's value stays.
    chain.header.declare("dataX", 9, true);
    chain.header.declare("mine", 1, true);
    stdout_of([&] { chain.start(); });
    const psv& merged = chain.source.out.passed.at(0).item;
    EXPECT_EQ(merged["save"]["name"].rString(), path("own.rec")) << "the stage's own value wins";
    EXPECT_EQ(merged["dataX"].rInt(), 4) << "the recorded frames are described as recorded";
    EXPECT_EQ(merged["dataY"].rInt(), 2) << "recorded members the stage lacks are added";
    EXPECT_EQ(merged["mine"].rInt(), 1);
    EXPECT_EQ(chain.header["dataX"].rInt(), 9);
    EXPECT_FALSE(chain.header.isFound("dataY")) << "the incoming header itself is not changed";
}

TEST_F(ItemFiles, FramesLargerThanARecordAreRefusedBeforeAnythingIsMade) {
    StepUnderTest saver(pixworks(), "filesaver");
    psv header = header_saving_to(path("a.rec"), 16384, 16384);
    // 16384 x 16384 pixels of four 32-bit values are 2^32 bytes, 4 GiB. The recording holds only
    // header and end, so the readers must refuse by the header's numbers, already in start().
    header["dataFormat"].rString() = "CPU::f_4x32";
    stdout_of([&] {
        saver.put(header);
        saver.putCopy(make_end());
    });
    for (const char* reader : {"read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        std::string failure;
        stdout_of([&] { failure = thrown_by([&] { chain.start(); }); });
        EXPECT_NE(failure.find("do not fit a record"), std::string::npos) << failure;
    }
}

TEST_F(ItemFiles, ReadersWithoutAFileRefuseToRun) {
    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain missing(reader, path("missing.rec"), "");
        std::string failure;
        stdout_of([&] { failure = thrown_by([&] { missing.start(); }); });
        EXPECT_NE(failure.find("missing.rec"), std::string::npos) << failure;

        // Without a load name the header itself is accepted; the first data item is what fails,
        // and with a fixed text, as there is no file name to report.
        StepUnderTest unnamed(pixworks(), reader);
        psv header = make_header(4, 2, "CPU::u_1x16");
        stdout_of([&] { unnamed.put(header); });
        EXPECT_EQ(thrown_by([&] { unnamed.putCopy(make_data(0)); }), "error file read");
    }
}

TEST_F(ItemFiles, ReplayReadsEveryFrameIntoTheArrayItAlreadyHas) {
    const int frames = 5;
    record_frames(path("a.rec"), frames, 6, 4);
    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        // The block that holds each frame passed on: the pool's for a
        // "handle", the item's own for inline "data".
        std::vector<const uint8_t*> blocks;
        // The address is taken while the item is being passed, since the collected copies have
        // blocks of their own. lookup gives null when there is no inline "data", and the frame is
        // then found through its handle.
        chain.source.out.onItem = [&](psv& item) {
            if (event_type(item) != CT_DATA) return;
            const psv* data = item.rNs().lookup("data");
            blocks.push_back(data ? data->rCa().data
                                  : getPhA(static_cast<uint32_t>(item["handle"].rInt()))->data);
        };
        stdout_of([&] {
            chain.start();
            chain.runToEnd();
        });
        ASSERT_EQ(blocks.size(), static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            // The reader may reuse its block here because nothing downstream keeps it. The next
            // test covers the opposite case.
            EXPECT_EQ(blocks[i], blocks[0]) << "no frame gets a block of its own";
            const PassedItem& passed = *chain.source.out.ofType(CT_DATA)[i];
            const cArray& pixels =
                std::string(reader) == "readd" ? passed.item["data"].rCa() : passed.pixels;
            EXPECT_TRUE(same_pixels(pixels, numbered_frame(i, 6, 4)->pixels()));
        }
    }
}

TEST_F(ItemFiles, FramesKeptDownstreamSurviveTheFramesAndTheCutRecordAfterThem) {
    record_frames(path("c.rec"), 4, 6, 4);
    std::vector<char> whole = file_bytes(path("c.rec"));
    std::vector<std::vector<char>> records = record_bytes(whole);
    // records[0] is the header, so records[4] is the fourth frame. The cut in its middle leaves 3
    // whole frames, and the reader fails while it is filling an array for the fourth.
    size_t cut = records[0].size() + records[1].size() + records[2].size() + records[3].size() +
                 records[4].size() / 2;
    write_bytes(path("a.rec"),
                std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(cut)));

    for (const char* reader : {"readd", "read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        // A step behind that keeps every frame: inline frames by sharing the
        // item, frames in the pool by exchanging them into a texture of its own.
        std::vector<psv> keptItems;
        std::vector<std::unique_ptr<TestFrame>> keptFrames;
        chain.source.out.onItem = [&](psv& item) {
            if (event_type(item) != CT_DATA) return;
            if (item.isFound("data")) {
                keptItems.push_back(item);
                return;
            }
            keptFrames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, 6, 4));
            // The exchange leaves the reader's handle with the array of the new TestFrame, so the
            // next frame is read into that one and the kept pixels stay as they are. The new frame
            // must have the same format and size.
            ex(keptFrames.back()->handle(), static_cast<uint32_t>(item["handle"].rInt()));
        };
        std::string failure;
        stdout_of([&] {
            chain.start();
            failure = thrown_by([&] { chain.runToEnd(); });
        });
        EXPECT_EQ(failure.empty(), std::string(reader) == "read") << failure;
        std::vector<const cArray*> kept;
        // Pointers are taken only after the replay, when keptItems and keptFrames no longer grow.
        for (const psv& item : keptItems) kept.push_back(&item["data"].rCa());
        for (const auto& frame : keptFrames) kept.push_back(&frame->pixels());
        ASSERT_EQ(kept.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(same_pixels(*kept[i], numbered_frame(i, 6, 4)->pixels()));
        }
    }
}

TEST_F(ItemFiles, AnItemOfAnotherTypeKeepsItsFrameInlineAndTheNextFrameIsRight) {
    psv other = data_record(Ushort, 4, 2);
    other["eventType"].rInt() = 1005;
    psv frame = data_record(Ushort, 4, 2);
    // 4 x 2 pixels of 2 bytes make 16 bytes. One runs from 1 to 16, the other from 200 down to
    // 185, so no byte is equal in both and leftovers of the first frame would show in the second.
    for (int b = 0; b < 16; ++b) {
        other["data"].rCa().data[b] = static_cast<uint8_t>(b + 1);
        frame["data"].rCa().data[b] = static_cast<uint8_t>(200 - b);
    }
    write_recording(path("a.rec"), {other, frame});
    for (const char* reader : {"read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        stdout_of([&] {
            chain.start();
            chain.runToEnd();
        });
        const std::deque<PassedItem>& passed = chain.source.out.passed;
        // Header, the item of type 1005, the frame and the end. Only the CT_DATA item has its
        // pixels moved to the texture.
        ASSERT_EQ(passed.size(), 4u);
        EXPECT_EQ(passed[1].eventType, 1005);
        ASSERT_TRUE(passed[1].item.isFound("data")) << "passed on as read";
        EXPECT_TRUE(same_pixels(passed[1].item["data"].rCa(), other["data"].rCa()));
        ASSERT_TRUE(passed[2].hasPixels);
        EXPECT_TRUE(same_pixels(passed[2].pixels, frame["data"].rCa()));
    }
}

TEST_F(ItemFiles, AStreamOfOtherFramesAfterAnEndGetsATextureOfItsShape) {
    record_frames(path("a.rec"), 2, 4, 2);
    record_frames(path("b.rec"), 2, 3, 5);
    for (const char* reader : {"read", "reads"}) {
        SCOPED_TRACE(reader);
        ReplayChain chain(reader, path("a.rec"), "");
        stdout_of([&] {
            // One chain replays three streams, so the reader keeps its state between them. The
            // frames go from 8 pixels to 15 and back to 8, which shows a texture left over from
            // the stream before in either direction.
            for (const char* file : {"a.rec", "b.rec", "a.rec"}) {
                chain.header["load"]["name"].rString() = path(file);
                chain.start();
                chain.runToEnd();
            }
        });
        std::vector<const PassedItem*> data = chain.source.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 6u);
        const int widths[] = {4, 4, 3, 3, 4, 4};
        const int heights[] = {2, 2, 5, 5, 2, 2};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(data[i]->hasPixels);
            // Each recording has 2 frames numbered from 0, so i % 2 gives the number within its
            // stream: i = 3 is frame 1 of b.rec, 3 x 5.
            EXPECT_TRUE(same_pixels(data[i]->pixels,
                                    numbered_frame(i % 2, widths[i], heights[i])->pixels()));
        }
    }
}
