// The numbered-file steps as run drives them: cjread and cjreadf read one
// image per call until the sequence ends, cjwrite writes one file per item.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "handles.h"
#include "imagefiles_support.h"
#include "jpeg_file.h"
#include "jpeg_in_memory.h"
#include "pixworks/io/jpeg_yuyv.h"
#include "pixworks_fixture.h"

namespace {

// A source header: the stage block with "load"."name".
psv source_header(const std::string& firstName) {
    // The 1 x 1 size and f_1x32 format are deliberately unlike the images the tests load, so a
    // source that forgot to announce its own size and format would be noticed in the header it
    // passes on.
    psv header = make_header(1, 1, "CPU::f_1x32");
    set_group_string(header, "load", "name", firstName);
    return header;
}

// What one run left behind. names and frames run in parallel: entry i of both comes from the same
// passed item.
struct SourceRun {
    std::vector<std::string> names;  // "filename" of every frame, in order
    std::vector<cArray> frames;
    // Counts the calls made while the item still said CT_DATA, so it includes the call that found
    // the end but not the extra one that passes the end through.
    int calls = 0;
    std::string output;
};

// Sets the source up and calls it with the stage's item until it leaves
// "eventType" 1003 (at most `maxCalls` times), then passes the end through.
SourceRun run_source(StepUnderTest& step, psv header, int maxCalls = 20) {
    SourceRun run;
    run.output = stdout_of([&] {
        step.put(header);
        psv stageItem;
        stageItem.init(Struct);
        stageItem.declare("eventType", CT_DATA, true);
        // The same item goes in again and again, and the step reports the end by changing its
        // "eventType" in place. maxCalls keeps a source that never ends from hanging the test.
        while (run.calls < maxCalls && stageItem["eventType"].rInt() == CT_DATA) {
            ++run.calls;
            step.put(stageItem);
        }
        // After a normal end the item no longer says CT_DATA, so this call hands the end to the
        // next step; the tests that count CT_END rely on it.
        step.put(stageItem);
    });
    // This collects all data items the step has passed since it was made, not just those of this
    // run. A test that has already drawn images from the step finds them at the front of names.
    for (const PassedItem* passed : step.out.ofType(CT_DATA)) {
        run.names.push_back(passed->item["filename"].rString());
        run.frames.push_back(passed->pixels);
    }
    return run;
}

// The raw bytes in memory order: a 16-bit sample gives two bytes, so the result can be compared
// directly with a decoder's byte buffer.
std::vector<uint8_t> bytes_of(const cArray& array) {
    return std::vector<uint8_t>(array.data, array.data + array.sizeOf());
}

// Writes frames img0000.ppm ... of width x height, frame k from synthetic_rgb(k).
void write_frames(const ScratchDirectory& dir, int count, int width = 4, int height = 2,
                  int first = 0) {
    // Both the name and the picture depend on k, so a frame read from the wrong file shows in its
    // pixels too. A caller can leave a gap with first: count 1 and first 2 write img0002.ppm
    // alone.
    for (int k = first; k < first + count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.ppm", k);
        write_bytes(dir.path(name), ppm_bytes(width, height, synthetic_rgb(width, height, k)));
    }
}

}  // namespace

TEST(Cjread, SequenceEndsWhereTheNamesOrKeysSay) {
    struct Case {
        const char* name;
        int files;
        const char* first;
        std::vector<std::pair<const char*, int>> keys;
        bool one;
        std::vector<int> frames;  // the frame numbers emitted
    };
    // "count" is the last step taken from the first image, not a number of images: 2 gives frames
    // 0, 1 and 2, while 0 sets no limit. With "incr" 2 and five files the names 0, 2 and 4 exist
    // and 6 is missing, which ends the run. Counting down from 2 ends below 0, and a step of
    // 2000000000 leads to a number that four digits cannot hold.
    const Case cases[] = {
        {"all files up to the first missing one", 3, "img0000.ppm", {}, false, {0, 1, 2}},
        {"count 2 of five files gives three", 5, "img0000.ppm", {{"count", 2}}, false, {0, 1, 2}},
        {"count 0 gives all", 5, "img0000.ppm", {{"count", 0}}, false, {0, 1, 2, 3, 4}},
        {"incr 0 reads one image", 3, "img0000.ppm", {{"incr", 0}}, false, {0}},
        {"one reads one image", 3, "img0000.ppm", {}, true, {0}},
        {"incr -1 counts down to the end of the digits",
         3,
         "img0002.ppm",
         {{"incr", -1}},
         false,
         {2, 1, 0}},
        {"incr 2 skips", 5, "img0000.ppm", {{"incr", 2}}, false, {0, 2, 4}},
        {"a huge incr ends at once", 3, "img0000.ppm", {{"incr", 2000000000}}, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("sequence");
        write_frames(dir, c.files);
        // Working inside the directory lets the header carry bare names, which can then be
        // compared with the "filename" of the passed items without a path.
        InDirectory inside(dir.path(""));
        psv header = source_header(c.first);
        // A key that a case does not list stays out of the header altogether, so the first case
        // runs on the step's own defaults.
        for (const auto& [key, value] : c.keys) set_group_int(header, "load", key, value);
        if (c.one) set_group_int(header, "load", "one", 1);
        StepUnderTest step(pixworks(), "cjread");
        SourceRun run = run_source(step, header);
        // The check has to stop the test here, because the loop below indexes names and frames by
        // the expected count.
        ASSERT_EQ(run.names.size(), c.frames.size()) << run.output;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "img%04d.ppm", c.frames[i]);
            EXPECT_EQ(run.names[i], name);
            EXPECT_EQ(bytes_of(run.frames[i]), synthetic_rgb(4, 2, c.frames[i])) << "frame " << i;
        }
        // With three images, calls 1 to 3 each deliver one and call 4 finds nothing more and turns
        // the item into the end.
        EXPECT_EQ(run.calls, static_cast<int>(c.frames.size()) + 1)
            << "the end comes one call after the last image";
        EXPECT_EQ(step.out.count(CT_END), 1);
        // This text is part of a normal end as well: it is expected in all the cases, also where
        // "count", "incr" or "one" stops the sequence while further files exist.
        EXPECT_NE(run.output.find("     error read \"error read\"\n"), std::string::npos);
    }
}

TEST(Cjread, NumberRunningOutOfDigitsEndsTheSequence) {
    ScratchDirectory dir("digits");
    InDirectory inside(dir.path(""));
    // img0.ppm is there as a trap: after 9 a single digit has no successor, and a reader that
    // wrapped to 0 would find this file and go on. The writer does wrap in the same situation.
    for (const char* name : {"img8.ppm", "img9.ppm", "img0.ppm", "still.ppm"})
        write_bytes(name, ppm_bytes(4, 2, synthetic_rgb(4, 2)));
    StepUnderTest step(pixworks(), "cjread");
    SourceRun run = run_source(step, source_header("img8.ppm"));
    EXPECT_EQ(run.names, (std::vector<std::string>{"img8.ppm", "img9.ppm"}));

    // Without a digit there is no number to advance, so the sequence is over after the one image
    // and the same file is not read again.
    StepUnderTest plain(pixworks(), "cjread");
    EXPECT_EQ(run_source(plain, source_header("still.ppm")).names.size(), 1u)
        << "a name without digits";
}

TEST(Cjread, HeaderAnnouncesTheFirstImageAndLeavesTheReceivedOneAlone) {
    ScratchDirectory dir("header");
    // 6 x 3 differs from the header's 1 x 1 and has unequal sides, so both a size left as received
    // and swapped sides would fail the checks.
    write_frames(dir, 2, 6, 3);
    for (const char* stepName : {"cjread", "cjreadf"}) {
        SCOPED_TRACE(stepName);
        bool jpeg = std::string(stepName) == "cjreadf";
        if (jpeg) {
            std::vector<uint8_t> rgb = synthetic_rgb(6, 3);
            ASSERT_EQ(write_JPEG_file(dir.path("img0000.jpg").c_str(), 90, 6, 3, true, rgb.data()),
                      1);
        }
        StepUnderTest step(pixworks(), stepName);
        psv header = source_header(dir.path(jpeg ? "img0000.jpg" : "img0000.ppm"));
        // A value already present tells the two steps apart: cjreadf must replace it with YUYV16,
        // while cjread must let it through as it came.
        header.declare("VideoFormat", std::string("old"), true);
        // No data item is sent. The size and format checked below must therefore be known from the
        // header call alone, which means the first image is examined during set-up.
        stdout_of([&] { step.put(header); });
        ASSERT_EQ(step.out.count(CT_HEADER), 1);
        const psv& passed = step.out.ofType(CT_HEADER)[0]->item;
        EXPECT_EQ(passed["dataX"].rInt(), 6);
        EXPECT_EQ(passed["dataY"].rInt(), 3);
        EXPECT_EQ(passed["dataFormat"].rString(), jpeg ? "CPU::u_1x16" : "CPU::u_1x8");
        EXPECT_EQ(passed["VideoFormat"].rString(), jpeg ? "YUYV16" : "old");
        // put receives this very variable, so a step that wrote the image's size into the received
        // header instead of into its own copy would show here.
        EXPECT_EQ(header["dataX"].rInt(), 1) << "the received header was changed";
        EXPECT_EQ(header["dataFormat"].rString(), "CPU::f_1x32");
    }
}

TEST(Cjread, SetUpFailsWithAMessageWhenTheFirstImageCannotBeRead) {
    ScratchDirectory dir("first");
    write_bytes(dir.path("broken0000.jpg"), "not an image");
    struct Case {
        const char* name;
        const char* step;
        psv header;
        std::string expected;  // part of the thrown text
    };
    // noLoad has no "load" block at all. noName gets the block through its "incr" key but no
    // "name" in it, so the two cases reach different lookups.
    psv noLoad = make_header(1, 1, nullptr);
    psv noName = make_header(1, 1, nullptr);
    set_group_int(noName, "load", "incr", 1);
    const Case cases[] = {
        {"cjread, missing file", "cjread", source_header(dir.path("none0000.ppm")), "none0000.ppm"},
        {"cjread, broken file", "cjread", source_header(dir.path("broken0000.jpg")),
         "broken0000.jpg"},
        {"cjreadf, broken file", "cjreadf", source_header(dir.path("broken0000.jpg")),
         "broken0000.jpg"},
        {"no block load", "cjread", noLoad, "[load] not found"},
        {"no name", "cjreadf", noName, "[name] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), c.step);
        std::string text;
        // Both streams are captured only to keep the expected complaints out of the test's output;
        // the verdict rests on the thrown text.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        psv header = c.header;
        text = thrown_by([&] { step.put(header); });
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // A failed set-up passes nothing on, not even the header, so the steps behind never learn
        // of a stream that cannot start.
        EXPECT_EQ(step.out.passed.size(), 0u);
        // After the failure the step must count as never set up, so a data item is refused. Its
        // "handle" is removed first because a source adds that member itself and refuses an item
        // that already has one.
        psv stageItem = make_data(1);
        stageItem.remove("handle", true);
        EXPECT_NE(thrown_by([&] { step.put(stageItem); }).find("before any stream header"),
                  std::string::npos);
    }
}

TEST(Cjread, LaterFileThatCannotBeUsedIsAFailureThatEndsTheSequence) {
    struct Case {
        const char* name;
        std::string second;  // the bytes of img0001.ppm, the first is 4 x 2
        std::string told;    // after the file's name
    };
    // The announced 24 bytes are 4 x 2 pixels of 3 bytes, of which the file holds the 5 letters of
    // "short". The last case is a complete image and is refused only because its width differs
    // from the first one's.
    const Case cases[] = {
        {"cut short", "P6\n4 2\n255\nshort",
         " cannot be read: the file holds 5 bytes of pixels, its header announces 24"},
        {"empty", "", " cannot be read: Empty input file"},
        {"another size", ppm_bytes(5, 2, synthetic_rgb(5, 2)),
         " is 5 x 2 pixels, the sequence's first image 4 x 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir("later");
        write_frames(dir, 1);
        write_bytes(dir.path("img0001.ppm"), c.second);
        // A good img0002.ppm follows the bad file. If the reader skipped what it cannot use
        // instead of ending, this image would turn up as a second name.
        write_frames(dir, 1, 4, 2, 2);
        StepUnderTest step(pixworks(), "cjread");
        // The failure count runs on across steps and tests, so it is compared with its value
        // before the run and not with a fixed number.
        const int failuresBefore = failuresGoneOn();
        testing::internal::CaptureStderr();
        SourceRun run = run_source(step, source_header(dir.path("img0000.ppm")));
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.names.size(), 1u) << "the sequence ends after the image before it";
        EXPECT_EQ(step.out.count(CT_END), 1);
        EXPECT_EQ(failuresGoneOn(), failuresBefore + 1) << "the run ends non-zero";
        EXPECT_NE(run.output.find("Cjread: " + dir.path("img0001.ppm") + c.told +
                                  "; the stream ends here err\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(errors, "") << "the reader's own messages stay out";
        // A file of another size is read successfully and rejected afterwards, so the line that
        // names an unreadable file is expected only in the other two cases.
        if (std::string(c.name) != "another size") {
            EXPECT_NE(run.output.find(dir.path("img0001.ppm") + " filename.c_str()\n"),
                      std::string::npos)
                << run.output;
        }
    }
}

TEST(Cjread, MissingNextFileEndsTheSequenceWithoutAFailure) {
    ScratchDirectory dir("missing");
    write_frames(dir, 2);
    StepUnderTest step(pixworks(), "cjread");
    const int failuresBefore = failuresGoneOn();
    SourceRun run = run_source(step, source_header(dir.path("img0000.ppm")));
    EXPECT_EQ(run.names.size(), 2u);
    EXPECT_EQ(failuresGoneOn(), failuresBefore);
    // The missing name is still printed, but as plain information: a gap in the numbers is the
    // normal way for a sequence to end, hence no " err" line and no counted failure.
    EXPECT_NE(run.output.find(dir.path("img0002.ppm") + " filename.c_str()\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(" err\n"), std::string::npos) << run.output;
}

TEST(Cjread, ItemThatAlreadyNamesAHandleIsRefused) {
    ScratchDirectory dir("declared");
    write_frames(dir, 2);
    StepUnderTest step(pixworks(), "cjread");
    psv header = source_header(dir.path("img0000.ppm"));
    stdout_of([&] { step.put(header); });
    // make_data gives the item a "handle", which the source wants to declare itself for the image
    // it has read. Going on would mix up two images under one name, so the item is refused.
    psv item = make_data(7);
    EXPECT_EQ(thrown_by([&] { step.put(item); }), "[handle] already found");
}

TEST(Cjreadf, FramesAreTheYuyv16WordsOfTheDecoder) {
    ScratchDirectory dir("cjreadf");
    for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> rgb = synthetic_rgb(8, 4, k);
        // The names get two digits, f00.jpg and f01.jpg, so the step from one to the next is a
        // plain count. The different seed for each file makes a repeated first frame visible.
        ASSERT_EQ(write_JPEG_file(dir.path("f0" + std::to_string(k) + ".jpg").c_str(), 90, 8, 4,
                                  true, rgb.data()),
                  1);
    }
    StepUnderTest step(pixworks(), "cjreadf");
    SourceRun run = run_source(step, source_header(dir.path("f00.jpg")));
    ASSERT_EQ(run.names, (std::vector<std::string>{dir.path("f00.jpg"), dir.path("f01.jpg")}));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        int width = 0;
        int height = 0;
        unsigned char* words = nullptr;
        testing::internal::CaptureStdout();
        ASSERT_EQ(readJpegTiny(run.names[k].c_str(), &width, &height, &words), 1);
        testing::internal::GetCapturedStdout();
        // The decoder returns an array the caller must release; taking it over at once frees it at
        // the end of the pass.
        std::unique_ptr<unsigned char[]> owned(words);
        EXPECT_EQ(run.frames[k].type, Ushort);
        // One 16-bit word stands for one pixel, so an 8 x 4 image is compared over 8 * 4 * 2 = 64
        // bytes.
        EXPECT_EQ(bytes_of(run.frames[k]), std::vector<uint8_t>(words, words + width * height * 2));
    }
    EXPECT_NE(run.output.find("   Cjread time = "), std::string::npos)
        << "cjreadf shows itself as Cjread";
}

namespace {

// A JPEG of width x height of a kind: luma sampled h x v (0: grey).
std::string jpeg_of_kind(int width, int height, int seed, int h, int v, bool progressive) {
    std::vector<uint8_t> rgb = synthetic_rgb(width, height, seed);
    JpegEncoding how;
    // A grey file has one component and no chroma to sample, so v and progressive play no part
    // here. Its samples are the red bytes, every third byte of the RGB picture.
    if (h == 0) {
        std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[3 * i];
        how.components = 1;
        how.colorSpace = JCS_GRAYSCALE;
        return encode_jpeg(grey.data(), width, height, how);
    }
    // Luma sampled 2 x 2 halves the chroma in both directions, 2 x 1 halves it across, 1 x 2
    // halves it down, and 1 x 1 keeps it whole.
    how.lumaH = h;
    how.lumaV = v;
    how.progressive = progressive;
    return encode_jpeg(rgb.data(), width, height, how);
}

// readJpegTiny's words of a file, or its reason when it fails.
std::vector<uint8_t> words_of(const std::string& path, std::string& why) {
    int width = 0;
    int height = 0;
    unsigned char* words = nullptr;
    // An empty result means failure and why then holds the reason. Callers use emptiness as the
    // test, which works because an image that was read has at least one pixel.
    if (readJpegTiny(path.c_str(), &width, &height, &words, why) != 1) return {};
    std::unique_ptr<unsigned char[]> owned(words);
    return std::vector<uint8_t>(words, words + 2 * static_cast<size_t>(width) * height);
}

}  // namespace

// Frames after the first are read into an array that takes the texture's
// place: each passed frame is still the decoder's, whatever kind of file
// comes in what order, and a later file that cannot be used is told as the
// reader tells it.
TEST(Cjreadf, EveryFrameOfAMixedSequenceIsTheDecodersAndLaterFailuresAreToldAsBefore) {
    struct Kind {
        int h, v;
        bool progressive;
    };
    // Neighbouring files differ in kind, so whatever the reader keeps from one frame meets a
    // different layout in the next. The last kind equals the first, which checks the way back to
    // the plain case after grey, progressive and 1 x 2 files.
    const Kind kinds[] = {{2, 2, false}, {2, 1, false}, {1, 1, false}, {0, 0, false},
                          {2, 2, true},  {1, 2, false}, {2, 2, false}};
    ScratchDirectory dir("cjreadf_mixed");
    std::vector<std::string> names;
    for (int k = 0; k < 7; ++k) {
        names.push_back(dir.path("m" + std::to_string(k) + ".jpg"));
        // 37 x 35 is a multiple of neither 8 nor 16, so the blocks at the right and lower edges
        // are partly filled, and the odd width leaves the last pixel of a row without a partner
        // for its shared chroma.
        write_bytes(names.back(), jpeg_of_kind(37, 35, k, kinds[k].h, kinds[k].v, kinds[k].progressive));
    }
    StepUnderTest step(pixworks(), "cjreadf");
    SourceRun run = run_source(step, source_header(names[0]));
    ASSERT_EQ(run.names, names);
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(k);
        std::string why;
        // The expected words come from decoding the same file separately, so the test fixes that
        // the step agrees with the decoder, not what the decoder's values are.
        EXPECT_EQ(bytes_of(run.frames[k]), words_of(names[k], why)) << why;
    }

    const std::string good = jpeg_of_kind(37, 35, 1, 2, 2, false);
    // The last case combines two faults. It does not fix which one is reported: the expected text
    // is worked out below from what the decoder makes of the same bytes.
    const std::pair<const char*, std::string> later[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"not a JPEG", "P6\n1 1\n255\n\x01\x02\x03"},
        {"another size", jpeg_of_kind(38, 35, 1, 2, 2, false)},
        {"another size, cut short", jpeg_of_kind(38, 35, 1, 2, 2, false).substr(0, 400)},
    };
    for (const auto& [name, second] : later) {
        SCOPED_TRACE(name);
        ScratchDirectory broken("cjreadf_later");
        write_bytes(broken.path("b0.jpg"), good);
        write_bytes(broken.path("b1.jpg"), good);
        // The bad file is the third, so b1 has already gone through the reading of later frames
        // when it is met. The good b3 behind it must never be reached.
        write_bytes(broken.path("b2.jpg"), second);
        write_bytes(broken.path("b3.jpg"), good);
        std::string why;
        // words_of runs before either text is chosen, so why is filled when it is used. If the
        // decoder returns words in spite of the file's state, the remaining complaint is the size,
        // 38 x 35 against 37 x 35.
        std::string told = words_of(broken.path("b2.jpg"), why).empty()
                               ? " cannot be read: " + why
                               : " is 38 x 35 pixels, the sequence's first image 37 x 35";
        StepUnderTest source(pixworks(), "cjreadf");
        const int failuresBefore = failuresGoneOn();
        testing::internal::CaptureStderr();
        SourceRun cut = run_source(source, source_header(broken.path("b0.jpg")));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(cut.names.size(), 2u);
        // The frame before the failure must be complete and unchanged: a failed read of b2 may not
        // spoil the array that b1 was passed in.
        EXPECT_EQ(bytes_of(cut.frames[1]), words_of(broken.path("b1.jpg"), why));
        EXPECT_EQ(failuresGoneOn(), failuresBefore + 1);
        EXPECT_NE(cut.output.find("Cjread: " + broken.path("b2.jpg") + told +
                                  "; the stream ends here err\n"),
                  std::string::npos)
            << cut.output;
    }
}

// The file after next is decoded ahead while the chain works; a file changed
// or removed after that is still read as it stands at its turn.
TEST(Cjreadf, FilesChangedAfterBeingReadAheadAreReadAsTheyStandAtTheirTurn) {
    const std::string good = jpeg_of_kind(37, 35, 1, 2, 2, false);
    struct Case {
        const char* what;
        bool removeFourth;  // else the fourth file is cut short
    };
    for (const Case& c : {Case{"fourth removed", true}, Case{"fourth cut short", false}}) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir("cjreadf_ahead");
        std::vector<std::string> names;
        for (int k = 0; k < 5; ++k) {
            names.push_back(dir.path("a" + std::to_string(k) + ".jpg"));
            write_bytes(names.back(), jpeg_of_kind(37, 35, k, 2, 2, false));
        }
        StepUnderTest step(pixworks(), "cjreadf");
        const int failuresBefore = failuresGoneOn();
        // The calls are made by hand here instead of through run_source, because the files have to
        // change between one call and the next.
        psv stageItem;
        stageItem.init(Struct);
        stageItem.declare("eventType", CT_DATA, true);
        // Each change comes after the file had time to be read ahead; the
        // outcome must not depend on whether it was.
        auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
        testing::internal::CaptureStderr();
        const std::string output = stdout_of([&] {
            step.putCopy(source_header(names[0]));
            step.put(stageItem);  // emits a0, a2 is read ahead
            settle();
            // The new a2 has the same size but another picture and another sampling. It is valid
            // either way, so only its pixels can reveal words left over from reading the earlier
            // file.
            write_bytes(names[2], jpeg_of_kind(37, 35, 7, 1, 1, false));
            step.put(stageItem);  // emits a1, a3 is read ahead
            settle();
            if (c.removeFourth)
                std::filesystem::remove(names[3]);
            else
                write_bytes(names[3], good.substr(0, good.size() / 2));
            // The first call here emits a2 and the second meets the changed a3 and ends the
            // stream. The limit of 5 stops the loop if the end never comes.
            for (int call = 0; call < 5 && stageItem["eventType"].rInt() == CT_DATA; ++call)
                step.put(stageItem);
            step.put(stageItem);
        });
        testing::internal::GetCapturedStderr();
        std::vector<std::string> passedNames;
        std::vector<cArray> frames;
        for (const PassedItem* passed : step.out.ofType(CT_DATA)) {
            passedNames.push_back(passed->item["filename"].rString());
            frames.push_back(passed->pixels);
        }
        // Both cases pass the same three images; a4 is intact but lies behind the end. They differ
        // in how the end is told, which is checked below.
        ASSERT_EQ(passedNames, (std::vector<std::string>{names[0], names[1], names[2]}));
        for (size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            std::string why;
            // For a2 this decodes the file as it is now, after the rewrite, so an image kept from
            // reading ahead would not match.
            EXPECT_EQ(bytes_of(frames[k]), words_of(names[k], why)) << why;
        }
        // A removed file ends the sequence like any missing number and adds no failure, while a
        // file that exists but is cut short adds one.
        EXPECT_EQ(failuresGoneOn(), failuresBefore + (c.removeFourth ? 0 : 1));
        std::string why;
        if (!c.removeFourth) {
            // Called for the reason alone: the text the decoder gives for the cut file has to
            // appear in the step's message.
            words_of(names[3], why);
            EXPECT_NE(output.find("Cjread: " + names[3] + " cannot be read: " + why +
                                  "; the stream ends here err\n"),
                      std::string::npos)
                << output;
        } else {
            EXPECT_EQ(output.find(" err\n"), std::string::npos) << output;
        }
    }
}

namespace {

// A writer header: a stream of width x height frames of `format`, the
// writer's block with "name".
psv writer_header(int width, int height, const char* format, const std::string& name) {
    psv header = make_header(width, height, format);
    set_group_string(header, "cjwrite", "name", name);
    return header;
}

// The pixel bytes of a P6 file, after its header.
std::vector<uint8_t> ppm_pixels(const std::string& path, int width, int height) {
    std::string bytes = read_bytes(path);
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The check does not stop the test, since gtest's stopping form cannot be used in a function
    // that returns a value. The length test that follows keeps the iterator from passing the end
    // when the file is too short.
    EXPECT_EQ(bytes.compare(0, header.size(), header), 0) << path;
    if (bytes.size() < header.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + header.size(), bytes.end());
}

}  // namespace

TEST(Cjwrite, MapsEachLayoutToRgbBytes) {
    struct Case {
        const char* name;
        const char* format;
        bool video;
        std::vector<std::pair<const char*, int>> viewer;
        std::vector<uint16_t> samples;  // one row of 16-bit input
        std::vector<uint8_t> grey;      // expected R = G = B per pixel, or RGB for video
    };
    // The sample less 32768 is the value that window and level apply to. With window 256 and level
    // 128 the range is 0 to 256: 32768 gives 0, 32896 is the middle and gives 127, 33024 gives
    // 255, and 40000 and 100 are clamped. With window 0 the level itself gives 127 and a neighbour
    // one away already gives 255 or 0.
    const Case cases[] = {
        {"grey window 256, level 128",
         "CPU::u_1x16",
         false,
         {},
         {32768, 32896, 33024, 40000, 100},
         {0, 127, 255, 255, 0}},
        {"grey window 0",
         "CPU::u_1x16",
         false,
         {{"window", 0}, {"level", 5}},
         {32773, 32774, 32772},
         {127, 255, 0}},
        {"level without a window keeps the level",
         "CPU::u_1x16",
         false,
         {{"level", 0}},
         {32768, 32640},
         {127, 0}},
        {"window without a level keeps the default level",
         "CPU::u_1x16",
         false,
         {{"window", 512}},
         {32896},
         {127}},
    };
    ScratchDirectory dir("grey");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int width = static_cast<int>(c.samples.size());
        psv header = writer_header(width, 1, c.format, dir.path("grey.ppm"));
        // A case without keys sends no "viewer" block, which is how the default window and level
        // are reached. A case with one key checks that the other keeps its default.
        for (const auto& [key, value] : c.viewer) set_group_int(header, "viewer", key, value);
        TestFrame frame(fmt::u_1x16, width, 1);
        for (int x = 0; x < width; ++x) frame.at<uint16_t>(x, 0) = c.samples[x];
        StepUnderTest step(pixworks(), "cjwrite");
        std::string output = stdout_of([&] {
            step.put(header);
            step.putCopy(frame.item());
        });
        std::vector<uint8_t> expected;
        // Grey is written as RGB with three equal bytes, so five samples become 15 bytes.
        for (uint8_t g : c.grey) expected.insert(expected.end(), {g, g, g});
        EXPECT_EQ(ppm_pixels(dir.path("grey.ppm"), width, 1), expected);
        EXPECT_NE(output.find(dir.path("grey.ppm") + " filename.c_str()\n"), std::string::npos);
    }

    StepUnderTest video(pixworks(), "cjwrite");
    psv header = writer_header(4, 1, "CPU::u_1x16", dir.path("video.ppm"));
    header.declare("VideoFormat", std::string("YUYV16"), true);
    TestFrame frame(fmt::u_1x16, 4, 1);
    // The low byte is luma and the high byte chroma, here the neutral 128. Luma 16 is video black
    // and 235 video white; they come out as 0 and 254, so white stops one short of 255. Two equal
    // words follow each other because two pixels share a pair of chroma values.
    const uint16_t words[] = {16 | 128 << 8, 16 | 128 << 8, 235 | 128 << 8, 235 | 128 << 8};
    for (int x = 0; x < 4; ++x) frame.at<uint16_t>(x, 0) = words[x];
    stdout_of([&] {
        video.put(header);
        video.putCopy(frame.item());
    });
    EXPECT_EQ(ppm_pixels(dir.path("video.ppm"), 4, 1),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 254, 254, 254, 254, 254, 254}));
}

TEST(Cjwrite, WritesRgbFramesByteForByteAndCountsTheName) {
    ScratchDirectory dir("rgb");
    struct Case {
        const char* name;
        const char* first;
        std::vector<const char*> files;  // the file each of three frames lands in
    };
    // The number keeps its count of digits: 0009 goes on to 0010, but a single 9 returns to 0 and
    // older files are written over. Counting stays within the file name, so run2/out9.ppm is
    // followed by run2/out0.ppm and never by a file in run3.
    const Case cases[] = {
        {"numbered names", "out0009.ppm", {"out0009.ppm", "out0010.ppm", "out0011.ppm"}},
        {"the number wraps", "out9.ppm", {"out9.ppm", "out0.ppm", "out1.ppm"}},
        {"a name without digits is overwritten",
         "frame.ppm",
         {"frame.ppm", "frame.ppm", "frame.ppm"}},
        {"digits of the directory never count",
         "run2/frame.ppm",
         {"run2/frame.ppm", "run2/frame.ppm", "run2/frame.ppm"}},
        {"a wrapping number does not carry into the directory",
         "run2/out9.ppm",
         {"run2/out9.ppm", "run2/out0.ppm", "run2/out1.ppm"}},
    };
    std::filesystem::create_directories(dir.path("run2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "cjwrite");
        // One header serves all three frames, since it sets the first name and the step counts on
        // from there by itself.
        stdout_of([&] { step.putCopy(writer_header(3, 2, "CPU::u_1x8", dir.path(c.first))); });
        for (int k = 0; k < 3; ++k) {
            TestFrame frame(fmt::u_1x8, 3, 2);
            std::vector<uint8_t> rgb = synthetic_rgb(3, 2, k);
            std::copy(rgb.begin(), rgb.end(), frame.pixels().data);
            stdout_of([&] { step.putCopy(frame.item()); });
            // The file is read back right after its frame, because in the cases without a number
            // the next frame replaces it.
            EXPECT_EQ(ppm_pixels(dir.path(c.files[k]), 3, 2), rgb) << "frame " << k;
        }
        EXPECT_EQ(step.out.count(CT_DATA), 3);
    }
}

TEST(Cjwrite, DefaultNameIsANumberedJpegInTheWorkingDirectory) {
    ScratchDirectory dir("default");
    std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path(""));
    StepUnderTest step(pixworks(), "cjwrite");
    psv header = make_header(8, 8, "CPU::u_1x8");
    psv block;
    block.init(Struct);
    // The block must be present for the step to accept the header, but it may be empty; a missing
    // "name" then selects the default.
    header.declare("cjwrite", block.rNs(), true);
    stdout_of([&] {
        step.put(header);
        // Eleven frames carry the number from 0009 to 0010, so the default name is shown to count
        // past a single digit.
        for (int k = 0; k < 11; ++k) {
            TestFrame frame(fmt::u_1x8, 8, 8);
            step.putCopy(frame.item());
        }
    });
    // The working directory belongs to the whole process, so it is set back before the checks and
    // before the scratch directory goes away.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(dir.exists("default0000.jpg"));
    EXPECT_TRUE(dir.exists("default0009.jpg"));
    EXPECT_TRUE(dir.exists("default0010.jpg"));
}

TEST(Cjwrite, FailedWritesAreReportedAndTheItemStillPasses) {
    ScratchDirectory dir("failed");
    // Three ways to fail: a directory that does not exist, an ending the writer does not know, and
    // "Jpg", which shows that the ending is compared with regard to case.
    for (const char* name : {"missing/out0.ppm", "out0.bmp", "out0.Jpg"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), "cjwrite");
        TestFrame frame(fmt::u_1x8, 2, 1);
        testing::internal::CaptureStderr();
        stdout_of([&] {
            step.putCopy(writer_header(2, 1, "CPU::u_1x8", dir.path(name)));
            step.putCopy(frame.item());
        });
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("was not written"), std::string::npos) << errors;
        // A file that could not be written does not hold up the chain: the steps behind still get
        // their frame.
        EXPECT_EQ(step.out.count(CT_DATA), 1);
    }
}

TEST(Cjwrite, RefusesWhatItCannotWrite) {
    ScratchDirectory dir("refused");
    StepUnderTest noBlock(pixworks(), "cjwrite");
    psv header = make_header(2, 1, "CPU::u_1x8");
    EXPECT_EQ(thrown_by([&] { noBlock.put(header); }), "[cjwrite] not found");

    for (const char* format : {"CPU::f_1x32", "CPU::x_9x9"}) {
        SCOPED_TRACE(format);
        StepUnderTest other(pixworks(), "cjwrite");
        psv otherHeader = writer_header(2, 1, format, dir.path("a.ppm"));
        EXPECT_EQ(thrown_by([&] { other.put(otherHeader); }),
                  std::string("cjwrite: [dataFormat] is ") + format +
                      ", the step takes u_1x8, u_1x16 or u_1x16n only");
    }

    struct Case {
        const char* name;
        const char* format;
        eMode frameMode;
        int frameWidth;
    };
    // An RGB stream of 4 pixels needs rows of 12 bytes. The first frame has the right type but 4
    // bytes in a row, and the second has 12 samples of the wrong type. The third offers bytes
    // where 16-bit samples are announced.
    const Case frames[] = {
        {"RGB rows of pixel width only", "CPU::u_1x8", fmt::u_1x8, 4},
        {"16-bit samples for an RGB stream", "CPU::u_1x8", fmt::u_1x16, 12},
        {"bytes for a 16-bit stream", "CPU::u_1x16", fmt::u_1x8, 12},
    };
    for (const Case& c : frames) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "cjwrite");
        // Giving the element type instead of the layout makes the width count array elements, so
        // the test can build rows that no proper RGB frame would have.
        TestFrame frame(cpu_layout(c.frameMode).element, c.frameWidth, 2);
        cArray* before = &frame.pixels();
        std::string text;
        stdout_of([&] {
            step.putCopy(writer_header(4, 2, c.format, dir.path("b.ppm")));
            text = thrown_by([&] { step.putCopy(frame.item()); });
        });
        EXPECT_NE(text.find("frame of handle"), std::string::npos) << text;
        // A refused frame stays with its owner: its handle still leads to the same array, and no
        // file has been started.
        EXPECT_EQ(&frame.pixels(), before);
        EXPECT_FALSE(dir.exists("b.ppm"));
    }
}

TEST(Cjwrite, HandsOnTheReceivedImageUnderItsOwnHandle) {
    ScratchDirectory dir("handles");
    StepUnderTest step(pixworks(), "cjwrite");
    TestFrame frame(fmt::u_1x8, 2, 1);
    // Two RGB pixels are six bytes, filled with 1 to 6 so that the received image cannot be
    // confused with a zeroed buffer.
    frame.fill<uint8_t>([](int x, int) { return static_cast<uint8_t>(x + 1); });
    cArray* received = &frame.pixels();
    stdout_of([&] {
        step.putCopy(writer_header(2, 1, "CPU::u_1x8", dir.path("h.ppm")));
        step.putCopy(frame.item());
    });
    ASSERT_EQ(step.out.count(CT_DATA), 1);
    const PassedItem& passed = *step.out.ofType(CT_DATA)[0];
    EXPECT_NE(passed.handle, frame.handle());
    // The pixels are not copied. The step exchanges arrays between the two handles: its own handle
    // now leads to the received array, and the sender's handle leads to the buffer the step held
    // before, which is still all 0.
    EXPECT_EQ(getPhA(passed.handle), received);
    EXPECT_EQ(bytes_of(passed.pixels), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bytes_of(frame.pixels()), std::vector<uint8_t>(6, 0)) << "the step's former buffer";
}

TEST(Cjread, NewHeaderStartsTheSequenceAgainFromTheFirstName) {
    ScratchDirectory dir("restart");
    InDirectory inside(dir.path(""));
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> rgb = synthetic_rgb(4, 2, k);
        write_bytes("f" + std::to_string(k) + ".ppm", ppm_bytes(4, 2, rgb));
        ASSERT_EQ(
            write_JPEG_file(("f" + std::to_string(k) + ".jpg").c_str(), 90, 4, 2, true, rgb.data()),
            1);
    }
    for (const char* stepName : {"cjread", "cjreadf"}) {
        SCOPED_TRACE(stepName);
        const char* first = std::string(stepName) == "cjread" ? "f0.ppm" : "f0.jpg";
        StepUnderTest step(pixworks(), stepName);
        stdout_of([&] {
            step.putCopy(source_header(first));
            psv stageItem = make_data(0);
            stageItem.remove("handle", true);
            // One image is taken from the first stream, so the step stands at the second file when
            // the next header arrives.
            step.put(stageItem);
            step.putCopy(source_header(first));
        });
        // run_source sends a third header of its own and then reads to the end. Its names also
        // include the image taken above, which makes 1 + 3 = 4.
        SourceRun rest = run_source(step, source_header(first));
        ASSERT_EQ(rest.names.size(), 4u)
            << "one image of the first stream, then the whole sequence";
        EXPECT_EQ(rest.names[0], first);
        // The second entry is the first image after the restart. A step that kept its old position
        // would give the file numbered 1 here.
        EXPECT_EQ(rest.names[1], first);
        EXPECT_EQ(step.out.count(CT_HEADER), 3);
    }
}
