// Frames decoded ahead are handed over only for the very file bytes the
// source reads at their turn; anything else leaves the caller's frame alone.
#include "frame_read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagefiles_support.h"

namespace {

// At two bytes a pixel a frame has 12 bytes, more than the test files hold, so repeat_bytes has to
// wrap around: "abcdefg" becomes "abcdefgabcde".
constexpr int kWidth = 3;
constexpr int kHeight = 2;

// A stand-in decoder: refuses bytes starting with 'X', else fills the frame's
// 2 * width * height bytes with the file's bytes over and over.
bool repeat_bytes(const unsigned char* bytes, size_t size, int width, int height,
                  unsigned char* frame) {
    // The size test must come first: it guards both the read of bytes[0] and the modulo by size
    // below.
    if (size == 0 || bytes[0] == 'X') return false;
    for (size_t i = 0; i < 2 * static_cast<size_t>(width) * height; ++i) frame[i] = bytes[i % size];
    return true;
}

// Copies the bytes out, so a snapshot stays unchanged when the frame is written again.
std::vector<unsigned char> frame_bytes(const cArray& frame) {
    return std::vector<unsigned char>(frame.data, frame.data + frame.sizeOf());
}

// Builds the expected frame with the same decoder. The decoder's result is ignored, so pass only
// contents it accepts; refused bytes would leave the frame unfilled.
std::vector<unsigned char> repeated(const std::string& bytes) {
    cArray frame(Ushort, kWidth, kHeight, 1);
    repeat_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kWidth,
                 kHeight, frame.data);
    return frame_bytes(frame);
}

// Only a view: the pointer lasts as long as the string. For a literal argument the temporary
// string lives to the end of the full expression, which covers the take call it is passed to.
const unsigned char* as_bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// Each refusal case changes one thing against the first: the name, the bytes, the frame width or
// whether the decoder accepts the contents. The file on disk is written once; a change since the
// read is played by passing other bytes to take.
TEST(FrameReadAhead, HandsOverTheFrameOnlyForTheSameNameBytesAndShape) {
    struct Case {
        const char* what;
        std::string written;     // the file read ahead ("" : none)
        std::string takenName;   // relative to the scratch directory
        std::string takenBytes;  // what the source read at the file's turn
        int takenWidth;
        bool handedOver;
    };
    const Case cases[] = {
        {"same file", "abcdefg", "f.jpg", "abcdefg", kWidth, true},
        {"bytes changed since", "abcdefg", "f.jpg", "abcdefh", kWidth, false},
        {"file grew since", "abcdefg", "f.jpg", "abcdefgh", kWidth, false},
        {"file shrank since", "abcdefg", "f.jpg", "abcdef", kWidth, false},
        {"another name", "abcdefg", "g.jpg", "abcdefg", kWidth, false},
        {"another frame shape", "abcdefg", "f.jpg", "abcdefg", kWidth + 1, false},
        {"decoder refuses", "Xbcdefg", "f.jpg", "Xbcdefg", kWidth, false},
        {"empty file", "", "f.jpg", "", kWidth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir("read_ahead");
        write_bytes(dir.path("f.jpg"), c.written);
        FrameReadAhead ahead(repeat_bytes);
        ahead.start({dir.path("f.jpg")}, cArray(Ushort, kWidth, kHeight, 1), kWidth, kHeight);
        cArray frame(Ushort, c.takenWidth, kHeight, 1);
        // A known fill makes any write by a refused take visible in the comparison with the
        // snapshot.
        std::memset(frame.data, 0x5A, frame.sizeOf());
        const std::vector<unsigned char> before = frame_bytes(frame);
        const bool handed = ahead.take(dir.path(c.takenName), as_bytes(c.takenBytes),
                                       c.takenBytes.size(), frame);
        EXPECT_EQ(handed, c.handedOver);
        if (c.handedOver) {
            EXPECT_EQ(frame_bytes(frame), repeated(c.written));
        } else {
            EXPECT_EQ(frame_bytes(frame), before) << "the caller's frame is left alone";
        }
        EXPECT_FALSE(ahead.take(dir.path(c.takenName), as_bytes(c.takenBytes),
                                c.takenBytes.size(), frame))
            << "what was read ahead is handed over at most once";
    }
}

// One object goes through all the steps, so each start also has to cope with what the previous one
// left behind.
TEST(FrameReadAhead, ReadsOnlyRegularFilesAndTheNameStartedLast) {
    ScratchDirectory dir("read_ahead_kinds");
    const cArray shape(Ushort, kWidth, kHeight, 1);
    cArray frame(Ushort, kWidth, kHeight, 1);
    FrameReadAhead ahead(repeat_bytes);
    EXPECT_FALSE(ahead.take(dir.path("f.jpg"), as_bytes("abc"), 3, frame)) << "nothing started";

    // take is given bytes as if the source had managed to read the file, so the refusal must come
    // from the read ahead having produced nothing.
    ahead.start({dir.path("missing.jpg")}, shape, kWidth, kHeight);
    EXPECT_FALSE(ahead.take(dir.path("missing.jpg"), as_bytes("abc"), 3, frame));

    ahead.start({dir.path("")}, shape, kWidth, kHeight);
    EXPECT_FALSE(ahead.take(dir.path(""), as_bytes("abc"), 3, frame)) << "a directory";

    // A pipe would block the helper (and take from whoever writes to it).
    ASSERT_EQ(mkfifo(dir.path("pipe.jpg").c_str(), 0600), 0);
    // No one opens the pipe for writing, so an ordinary blocking open for reading would wait
    // without end. The assertion on mkfifo matters because a missing name would be refused too,
    // without a pipe ever being tried.
    ahead.start({dir.path("pipe.jpg")}, shape, kWidth, kHeight);
    EXPECT_FALSE(ahead.take(dir.path("pipe.jpg"), as_bytes("abc"), 3, frame));

    write_bytes(dir.path("a.jpg"), "aaaa");
    write_bytes(dir.path("b.jpg"), "bcbc");
    ahead.start({dir.path("a.jpg")}, shape, kWidth, kHeight);
    ahead.start({dir.path("b.jpg")}, shape, kWidth, kHeight);
    EXPECT_FALSE(ahead.take(dir.path("a.jpg"), as_bytes("aaaa"), 4, frame))
        << "a later start drops the earlier read";
    // The same two starts again, this time to show that replacing a does not spoil the read of b.
    ahead.start({dir.path("a.jpg")}, shape, kWidth, kHeight);
    ahead.start({dir.path("b.jpg")}, shape, kWidth, kHeight);
    // Fatal, because the frame holds b's pixels only after a successful take.
    ASSERT_TRUE(ahead.take(dir.path("b.jpg"), as_bytes("bcbc"), 4, frame));
    EXPECT_EQ(frame_bytes(frame), repeated("bcbc"));
}

// The files to come are read beside each other, each kept until it is taken
// or no longer to come.
TEST(FrameReadAhead, ReadsTheFilesToComeBesideEachOtherAndDropsOnlyThoseNoLongerToCome) {
    ScratchDirectory dir("read_ahead_files");
    const cArray shape(Ushort, kWidth, kHeight, 1);
    cArray frame(Ushort, kWidth, kHeight, 1);
    write_bytes(dir.path("a.jpg"), "aaaa");
    write_bytes(dir.path("b.jpg"), "bcbc");
    write_bytes(dir.path("c.jpg"), "cdcd");
    const std::string a = dir.path("a.jpg"), b = dir.path("b.jpg"), c = dir.path("c.jpg");
    FrameReadAhead ahead(repeat_bytes);
    // The expectations below count on two places: with more, c would be handed over in the start
    // of three files, and the refusal expected there would fail.
    static_assert(FrameReadAhead::kFiles == 2, "the cases below read two files ahead");

    ahead.start({a, b}, shape, kWidth, kHeight);
    // The second list overlaps the first: a is dropped, b keeps its read and c takes the place
    // that a frees.
    ahead.start({b, c}, shape, kWidth, kHeight);
    EXPECT_FALSE(ahead.take(a, as_bytes("aaaa"), 4, frame)) << "a file no longer to come";
    ASSERT_TRUE(ahead.take(b, as_bytes("bcbc"), 4, frame)) << "a file still to come goes on";
    EXPECT_EQ(frame_bytes(frame), repeated("bcbc"));
    ASSERT_TRUE(ahead.take(c, as_bytes("cdcd"), 4, frame));
    EXPECT_EQ(frame_bytes(frame), repeated("cdcd"));

    // Starts afresh after both earlier reads were taken. Taking b first must neither wait for a's
    // turn nor discard a.
    ahead.start({a, b}, shape, kWidth, kHeight);
    ASSERT_TRUE(ahead.take(b, as_bytes("bcbc"), 4, frame)) << "taken out of turn";
    ASSERT_TRUE(ahead.take(a, as_bytes("aaaa"), 4, frame)) << "the other read went on";
    EXPECT_EQ(frame_bytes(frame), repeated("aaaa"));

    // Only the first two names get a place. The refused take of c must leave a and b available,
    // which the next two takes confirm.
    ahead.start({a, b, c}, shape, kWidth, kHeight);
    EXPECT_FALSE(ahead.take(c, as_bytes("cdcd"), 4, frame)) << "beyond the files read ahead";
    EXPECT_TRUE(ahead.take(a, as_bytes("aaaa"), 4, frame));
    EXPECT_TRUE(ahead.take(b, as_bytes("bcbc"), 4, frame));

    // A file under way for frames of another shape is read again for the new one.
    const cArray wider(Ushort, kWidth + 1, kHeight, 1);
    // Four pixels wide gives 16 bytes instead of 12, so a frame decoded for the old shape could
    // not simply be copied into it.
    cArray widerFrame(Ushort, kWidth + 1, kHeight, 1);
    ahead.start({a, b}, shape, kWidth, kHeight);
    // Same names but another shape: matching by name alone would keep the 12-byte reads and the
    // take into widerFrame would fail.
    ahead.start({a, b}, wider, kWidth + 1, kHeight);
    ASSERT_TRUE(ahead.take(a, as_bytes("aaaa"), 4, widerFrame));
    // repeated() is fixed to the normal width, so the expected wide frame is decoded here
    // directly.
    cArray expected(Ushort, kWidth + 1, kHeight, 1);
    repeat_bytes(as_bytes("aaaa"), 4, kWidth + 1, kHeight, expected.data);
    EXPECT_EQ(frame_bytes(widerFrame), frame_bytes(expected));
    // Name and bytes match here; only the narrower frame makes take refuse.
    EXPECT_FALSE(ahead.take(b, as_bytes("bcbc"), 4, frame)) << "b was read for the wider frames";
}
