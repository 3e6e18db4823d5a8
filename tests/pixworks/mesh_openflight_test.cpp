// OpenFlight databases: each record's bytes at their offsets, the writer's
// record sequence and length, the colour palette (chroma, bins, intensities,
// the process-wide range), and the files opened by osgconv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "mesh_readers.h"
#include "mesh_test_files.h"
#include "openflight_records.h"
#include "openflight_writer.h"
#include "output_file.h"
#include "synthetic_mesh.h"

using mesh_test::big_endian;
using mesh_test::big_endian_double;
using mesh_test::file_bytes;
using mesh_test::scratch;

namespace {

// A ByteOutput into memory.
class MemoryOutput : public ByteOutput {
public:
    std::vector<uint8_t> taken() {
        // The base class may still hold written bytes back; draining first brings them into the
        // vector, or the end of the record would be missing.
        drainAll();
        return bytes;
    }

protected:
    std::string drain(const char* data, size_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return "";
    }

private:
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> bytes_of(const FltNode& record) {
    // A new output for each record, so offsets in the result count from the start of that record.
    MemoryOutput out;
    record.write(out);
    return out.taken();
}

// Takes a fixed width and keeps zero bytes, so the expected strings must be built with an explicit
// length as well; a plain literal would stop at its first zero. The range must lie within the
// bytes.
std::string text_at(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    return std::string(bytes.begin() + static_cast<long>(offset),
                       bytes.begin() + static_cast<long>(offset + width));
}

// The records of a file: offset, opcode and length of each.
struct RecordAt {
    size_t offset;
    int opcode;
    // Counts the whole record with its 4 leading bytes, so offset + length is where the next one
    // starts.
    size_t length;
};

std::vector<RecordAt> records_of(const std::vector<uint8_t>& bytes) {
    std::vector<RecordAt> records;
    size_t at = 0;
    // Walks from record to record by the lengths stored in them: two bytes of opcode, then two of
    // length, big-endian. A push level 00 0A 00 04, for example, is opcode 10 and moves the
    // position on by 4.
    while (at + 4 <= bytes.size()) {
        RecordAt r{at, static_cast<int>(big_endian(bytes, at, 2)),
                   static_cast<size_t>(big_endian(bytes, at + 2, 2))};
        records.push_back(r);
        // A length below 4 cannot even cover the opcode and length, and 0 would loop forever. The
        // record is already in the list, and the position check after the loop reports the file.
        if (r.length < 4) break;
        at += r.length;
    }
    EXPECT_EQ(at, bytes.size()) << "the file ends with a whole record";
    return records;
}

// The opcodes a mesh of N vertices and T triangles is written as.
std::vector<int> expected_sequence(size_t vertices, size_t triangles) {
    // Header, colour palette and vertex palette come first, then one record for each vertex. Push,
    // group, push, group, push, object, push opens four levels, which the four pops at the end
    // close. Each triangle is a face, a push, its vertex list and a pop. One triangle with 3
    // vertices thus gives 3 + 3 + 7 + 4 + 4 = 21 records.
    std::vector<int> sequence = {1, 32, 67};
    sequence.insert(sequence.end(), vertices, 68);
    for (int opcode : {10, 2, 10, 2, 10, 4, 10}) sequence.push_back(opcode);
    for (size_t t = 0; t < triangles; ++t) sequence.insert(sequence.end(), {5, 10, 72, 11});
    sequence.insert(sequence.end(), 4, 11);
    return sequence;
}

void write_flt(const TriangleMesh& mesh, const std::string& path) {
    writeOpenFlight(as_doubles(mesh.vertices), mesh.triangles, as_doubles(mesh.colours), path);
}

// The palette the writer builds for `colours` now: within a copy of the
// process-wide range, which the writer then widens the same way.
FltPaletteBuilder palette_now(const std::vector<Point3f>& colours) {
    FltPaletteBuilder builder;
    FltChromaRange range = processChromaRange();
    buildColorPalette(builder, as_doubles(colours), range);
    return builder;
}

FltPaletteBuilder fresh_palette(const std::vector<Point3d>& colours) {
    FltPaletteBuilder builder;
    // A range of its own keeps the result independent of what other tests have exported in this
    // process.
    FltChromaRange range;
    buildColorPalette(builder, colours, range);
    return builder;
}

std::vector<int> bins_of(const FltPaletteBuilder& builder) {
    // One number for each colour, in the order of the colours, so position i belongs to triangle
    // i.
    std::vector<int> bins;
    for (const FltPaletteEntry& e : builder.entries) bins.push_back(e.palEntryInd);
    return bins;
}

std::vector<int> intensities_of(const FltPaletteBuilder& builder) {
    std::vector<int> intensities;
    for (const FltPaletteEntry& e : builder.entries) intensities.push_back(e.intensity);
    return intensities;
}

}  // namespace

TEST(OpenFlightRecords, EachRecordIsExactlyItsLengthWithItsOpcode) {
    // A builder without colours still gives a full palette record: 132 bytes and 1024 colours of 4
    // bytes make 4228.
    FltPaletteBuilder empty;
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        int opcode;
        size_t length;
    } cases[] = {
        {"header", [] { return bytes_of(FltHeader()); }, 1, 324},
        {"group", [] { return bytes_of(FltGroup()); }, 2, 44},
        {"object", [] { return bytes_of(FltObject()); }, 4, 28},
        {"face", [] { return bytes_of(FltFace(1, 1, 2, 3, 4, 5)); }, 5, 80},
        {"push", [] { return bytes_of(FltPushLevel()); }, 10, 4},
        {"pop", [] { return bytes_of(FltPopLevel()); }, 11, 4},
        {"colour palette", [&empty] { return bytes_of(FltColorPalette(empty)); }, 32, 4228},
        {"vertex palette", [] { return bytes_of(FltVertexPalette(3, 40)); }, 67, 8},
        {"vertex", [] { return bytes_of(FltColorVertex(1, 2, 3)); }, 68, 40},
        {"vertex list", [] { return bytes_of(FltVertexList(0, 1, 2)); }, 72, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes();
        ASSERT_EQ(bytes.size(), c.length);
        EXPECT_EQ(big_endian(bytes, 0, 2), static_cast<uint64_t>(c.opcode));
        EXPECT_EQ(big_endian(bytes, 2, 2), c.length);
    }
    EXPECT_EQ(bytes_of(FltPushLevel()), (std::vector<uint8_t>{0x00, 0x0A, 0x00, 0x04}));
    EXPECT_EQ(bytes_of(FltPopLevel()), (std::vector<uint8_t>{0x00, 0x0B, 0x00, 0x04}));
    // The record is 8 bytes long, but the length in its second half also covers the vertices that
    // follow: 3 * 40 + 8 = 128 = 0x80.
    EXPECT_EQ(bytes_of(FltVertexPalette(3, 40)),
              (std::vector<uint8_t>{0x00, 0x43, 0x00, 0x08, 0, 0, 0, 0x80}));
    // The largest signed 32-bit number is 2147483647. 53687090 vertices give 53687090 * 40 + 8 =
    // 2147483608, which fits; one more gives 2147483648, which does not.
    const uint32_t most = static_cast<uint32_t>(kMaxOpenFlightVertices);
    EXPECT_EQ(FltVertexPalette(most, 40).paletteLength, static_cast<int64_t>(most) * 40 + 8)
        << "the largest database's palette length fits its field";
    EXPECT_GT(static_cast<int64_t>(most + 1) * 40 + 8, INT32_MAX);
    std::vector<uint8_t> list = bytes_of(FltVertexList(0, 1, 2));
    // Vertices are named by byte offset from the start of the vertex palette record: 8 + 40 * i,
    // so 8, 48 and 88 for vertices 0, 1 and 2.
    EXPECT_EQ(big_endian(list, 4, 4), 8u);
    EXPECT_EQ(big_endian(list, 8, 4), 48u);
    EXPECT_EQ(big_endian(list, 12, 4), 88u);
}

TEST(OpenFlightRecords, TheHeaderHoldsItsValuesAtTheirOffsets) {
    // Taken before the header is built. The clock may step to the next second in between, so the
    // date may match either this time or the one read at the check.
    const int64_t before = std::time(nullptr);
    FltHeader header;
    // The three values have distinct bytes and sit in the first double, a 16-bit field and the
    // last double, so a field of the wrong width before them would shift them.
    header.swDbCoordX = 1.5;
    header.earthMinorAxis = -2.25;
    header.nextLightPointSystemId = 0xBEEF;
    std::vector<uint8_t> bytes = bytes_of(header);
    ASSERT_EQ(bytes.size(), 324u);
    EXPECT_EQ(text_at(bytes, 4, 8), std::string("DB\0\0\0\0\0\0", 8));
    EXPECT_EQ(big_endian(bytes, 12, 4), 1640u);
    EXPECT_EQ(big_endian(bytes, 16, 4), 1u);
    const std::string date = text_at(bytes, 20, 24);
    EXPECT_TRUE(date == local_time_text(before) || date == local_time_text(std::time(nullptr)))
        << date;
    for (size_t i = 44; i < 52; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(big_endian(bytes, 60, 2), 1u);
    EXPECT_EQ(text_at(bytes, 64, 4), std::string("\x92\0\0\0", 4));
    EXPECT_EQ(big_endian(bytes, 126, 2), 1u);
    EXPECT_EQ(big_endian(bytes, 128, 4), 100u);
    EXPECT_EQ(big_endian_double(bytes, 132), 1.5) << "the first double sits right behind dbOrigin";
    EXPECT_EQ(big_endian(bytes, 302, 2), 0xBEEFu);
    EXPECT_EQ(big_endian_double(bytes, 316), -2.25);
    // Catches stray values at offsets not checked above. The terms add up to 42 of the 324 bytes;
    // 1.5 (0x3FF8...) and -2.25 (0xC002...) have two bytes each that are not zero.
    size_t nonZero = 0;
    for (uint8_t b : bytes) nonZero += b != 0 ? 1 : 0;
    // Opcode 1 and length 0x0144, "DB", 1640 = 0x0668, 1, the date, the unit
    // multiplier, 0x92, the storage type, 100, and the three values set.
    EXPECT_EQ(nonZero, 1u + 2 + 2 + 2 + 1 + 24 + 1 + 1 + 1 + 1 + 2 + 2 + 2)
        << "every other byte is zero";
}

TEST(OpenFlightRecords, TheDateIsTheTwentyFourCharacterLocalTime) {
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text getenv points to. Afterwards the pointer
    // is just compared with null.
    std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take over the changed variable; it is repeated after every change, the
    // restoring one included.
    tzset();
    // The day is padded with a blank, so the text keeps its 24 characters for one-digit days too.
    EXPECT_EQ(local_time_text(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(local_time_text(741476948), "Wed Jun 30 21:49:08 1993");
    // In this notation a positive number lies west of UTC, so 21:49:08 becomes 16:49:08.
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_EQ(local_time_text(741476948), "Wed Jun 30 16:49:08 1993");
    // Later tests run in the same process. A variable that was not set is removed again, since an
    // empty one is not the same.
    if (zone != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(OpenFlightRecords, GroupObjectAndVertexFieldsLieAtTheirOffsets) {
    FltGroup group;
    // The bytes run 01, 02, 03 and so on across the fields, so a swapped byte order or a shifted
    // field gives a different number.
    group.relPriority = 0x0102;
    group.flags = 0x03040506;
    group.significance = 0x0708;
    group.layerCode = 9;
    group.loopCount = 0x0A0B0C0D;
    group.lastFrameDuration_sec = 1.0f;
    std::vector<uint8_t> g = bytes_of(group);
    EXPECT_EQ(big_endian(g, 12, 2), 0x0102u);
    EXPECT_EQ(big_endian(g, 16, 4), 0x03040506u);
    EXPECT_EQ(big_endian(g, 24, 2), 0x0708u);
    EXPECT_EQ(g[26], 9);
    EXPECT_EQ(big_endian(g, 32, 4), 0x0A0B0C0Du);
    // 0x3F800000 is the bit pattern of 1.0f: the float is stored as its bits, big-endian.
    EXPECT_EQ(big_endian(g, 40, 4), 0x3F800000u);

    std::vector<uint8_t> o = bytes_of(FltObject());
    EXPECT_EQ(text_at(o, 4, 8), std::string("obj0\0\0\0\0", 8));

    std::vector<uint8_t> v = bytes_of(FltColorVertex(1.5, -2, 1e10));
    EXPECT_EQ(big_endian(v, 4, 2), 0u);
    EXPECT_EQ(big_endian(v, 6, 2), 0x2000u);
    // x, y and z are doubles at 8, 16 and 24, which leaves 1e10 exact.
    EXPECT_EQ(big_endian_double(v, 8), 1.5);
    EXPECT_EQ(big_endian_double(v, 16), -2.0);
    EXPECT_EQ(big_endian_double(v, 24), 1e10);
    EXPECT_EQ(big_endian(v, 32, 4), 0u);
    EXPECT_EQ(big_endian(v, 36, 4), 0xFFFFFFFFu);
}

TEST(OpenFlightRecords, FacesCarryTheirIdColourAndColourIndex) {
    // Ids are hexadecimal, filled up with zeros to seven digits. 0x0FFFFFFF is the largest number
    // that fits in seven; from 1 << 28 on there are eight, which take the whole field and leave no
    // closing zero.
    const struct {
        uint32_t number;
        const char* id;
    } ids[] = {{0, "0000000"},          {255, "00000ff"},       {10, "000000a"},
               {0x0FFFFFFF, "fffffff"}, {1u << 28, "10000000"}, {0xFFFFFFFF, "ffffffff"}};
    for (const auto& c : ids) {
        SCOPED_TRACE(c.id);
        std::vector<uint8_t> bytes = bytes_of(FltFace(c.number, 0, 0, 0, 0, 0));
        std::string expected(c.id);
        expected.resize(8, '\0');
        EXPECT_EQ(text_at(bytes, 4, 8), expected);
        // The field behind the id is 0, so a closing zero written past the eight bytes would not
        // show, but a ninth digit would.
        EXPECT_EQ(big_endian(bytes, 12, 4), 0u) << "the id stays within its field";
    }

    // Channels are cut to whole numbers and keep their low 8 bits: 255.9 becomes 255, 256 becomes
    // 0 and -1 becomes 255. Red is the lowest byte and blue the third.
    std::vector<uint8_t> face = bytes_of(FltFace(7, 255.9, 256, -1, 127, 3));
    EXPECT_EQ(big_endian(face, 56, 4), 0x00FF00FFu) << "red 255, green 0, blue 255, alpha 0";
    // The colour index is bin * 128 + intensity, here 3 * 128 + 127 = 511.
    EXPECT_EQ(big_endian(face, 68, 4), 511u);
    EXPECT_EQ(big_endian(face, 26, 2), 0xFFFFu);
    EXPECT_EQ(big_endian(face, 28, 2), 0xFFFFu);
    EXPECT_EQ(big_endian(face, 30, 2), 0xFFFFu);
    EXPECT_EQ(big_endian(face, 44, 4), 0x20000000u);
    EXPECT_EQ(big_endian(face, 60, 4), 0u);
    EXPECT_EQ(big_endian(face, 64, 2), 0xFFFFu);
    EXPECT_EQ(big_endian(face, 72, 4), 0xFFFFFFFFu);
    EXPECT_EQ(big_endian(face, 78, 2), 0u);
    // An intensity keeps its low seven bits, so 200 becomes 200 - 128 = 72 and does not run into
    // the next bin.
    EXPECT_EQ(FltFace(0, 0, 0, 0, 200, 0).primColorIndex, 72u);
    // 1e30 is far beyond any integer type but a multiple of 256, so its low byte is 0. 513.7 is
    // cut to 513 = 2 * 256 + 1, which leaves 1 in the blue byte.
    EXPECT_EQ(FltFace(0, 1e30, -1e30, 513.7, 0, 0).packedColor, 0x00010000u)
        << "low 8 bits at any size";
}

TEST(OpenFlightRecords, PrintListsTheRecord) {
    testing::internal::CaptureStdout();
    FltFace(10, 1, 2, 3, 4, 5).print();
    FltPushLevel().print();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Face 5\nlength 80\n  id 000000a\n"), std::string::npos) << printed;
    // 5 * 128 + 4 = 644, from bin 5 and intensity 4.
    EXPECT_NE(printed.find("primColorIndex 644\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Push Level 10\nlength 4\n"), std::string::npos) << printed;
}

// The value is the largest channel over 255, such as 200 / 255 = 0.784 or 102 / 255 = 0.4. The
// rows with two equal largest channels fix which one wins: (200, 200, 100) gets the cR 0.1354 of
// the red part, half of white's 0.2708 as its blue is half, and (100, 200, 200) gets 0.604, below
// the 0.6666667 where blue starts. Black must give zeros and no division by zero.
TEST(OpenFlightPalette, ChromaOfPrimariesWhiteAndTies) {
    const struct {
        int r, g, b;
        float cB, cR, value;
    } cases[] = {
        {255, 0, 0, 0, 0, 1},
        {0, 255, 0, 0, 0.302f, 1},
        {0, 0, 255, 0, 0.6666667f, 1},
        {255, 255, 255, 1, 0.2708f, 1},
        {0, 0, 0, 0, 0, 0},
        {200, 200, 100, 1, 0.1354f, 0.78431374f},
        {100, 200, 200, 0.5f, 0.604f, 0.78431374f},
        {51, 0, 102, 0.5f, 0.6666667f, 0.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        FltChroma chroma = rgbToChroma(c.r, c.g, c.b);
        EXPECT_FLOAT_EQ(chroma.cB, c.cB);
        EXPECT_FLOAT_EQ(chroma.cR, c.cR);
        EXPECT_FLOAT_EQ(chroma.value, c.value);
    }
}

// A bin is cR step * 32 + cB step, both scaled to 0..31 within the range seen. Green among the
// primaries: 0.302 / 0.6666667 * 31 = 14.04, so bin 14 * 32. With a single chroma the range has no
// width and the bin is 0. Intensity is relative to the brightest colour of the bin, which gets
// 127: grey beside white has 128 / 255 * 127 = 63.75, rounded to 64.
TEST(OpenFlightPalette, BinsFrontEntriesAndIntensities) {
    const struct {
        const char* name;
        std::vector<Point3d> colours;
        std::vector<int> bins;
        std::vector<int> intensities;
        std::vector<int> fronts;  // bin, entry
    } cases[] = {
        {"white then grey", {{255, 255, 255}, {128, 128, 128}}, {0, 0}, {127, 64}, {0, 0}},
        {"grey then white", {{128, 128, 128}, {255, 255, 255}}, {0, 0}, {64, 127}, {0, 1}},
        {"one colour",
         {{10, 200, 30}, {10, 200, 30}, {10, 200, 30}},
         {0, 0, 0},
         {127, 127, 127},
         {0, 0}},
        {"all black", {{0, 0, 0}, {0.4, 0.2, 0}, {0, 0, 0}}, {0, 0, 0}, {127, 0, 0}, {0, 0}},
        {"primaries",
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {127.6, 0, 0}},
         {0, 14 * 32, 31 * 32, 0},
         {127, 127, 127, 64},
         {0, 0}},
        {"rounded channels", {{254.5, 0, 0}, {254.4, 0, 0}}, {0, 0}, {127, 127}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FltPaletteBuilder builder = fresh_palette(c.colours);
        EXPECT_EQ(bins_of(builder), c.bins);
        EXPECT_EQ(intensities_of(builder), c.intensities);
        // The front of a bin is its brightest entry, wherever it came in the input: entry 1 for
        // grey then white. Among equals the first stays in front.
        EXPECT_EQ(builder.bins[static_cast<size_t>(c.fronts[0])].front(), c.fronts[1]);
        // The sizes of the bins must add up to the number of colours, so a bright entry moving to
        // the front may not push another one out.
        size_t queued = 0;
        for (const auto& bin : builder.bins) queued += bin.size();
        EXPECT_EQ(queued, c.colours.size());
    }
    // Channels are rounded with halves going up: 254.5 gives 255 and 0.5 gives 1, while 254.4 and
    // 0.4 go down.
    FltPaletteBuilder rounded = fresh_palette({{254.5, 0.5, 0}, {254.4, 0.4, 0}});
    EXPECT_EQ(rounded.entries[0].r, 255);
    EXPECT_EQ(rounded.entries[0].g, 1);
    EXPECT_EQ(rounded.entries[1].r, 254);
    EXPECT_EQ(rounded.entries[1].g, 0);
}

TEST(OpenFlightPalette, PaletteColoursAreTheFrontEntriesOpaque) {
    FltPaletteBuilder builder = fresh_palette({{128, 128, 128}, {255, 255, 255}, {0, 0, 200}});
    FltColorPalette palette(builder);
    // Grey came first, but white shares its chroma and so its bin, and the brighter of the two
    // gives the palette its colour. Grey is then shown through its intensity.
    EXPECT_EQ(palette.colors[builder.entries[1].palEntryInd], 0xFFFFFFFFu);
    EXPECT_EQ(palette.colors[builder.entries[2].palEntryInd], 0xFFC80000u)
        << "alpha, blue, green, red";
    size_t black = static_cast<size_t>(
        std::count(std::begin(palette.colors), std::end(palette.colors), 0xFF000000u));
    // Two of the 1024 bins are filled, one by white and grey together and one by blue; the other
    // 1022 hold opaque black.
    EXPECT_EQ(black, 1022u);
    std::vector<uint8_t> bytes = bytes_of(palette);
    // The 128 bytes between the record's opcode and length and its first colour are zero, so
    // colour k lies at 132 + 4 * k.
    for (size_t i = 4; i < 132; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(big_endian(bytes, 132 + 4 * static_cast<size_t>(builder.entries[2].palEntryInd), 4),
              0xFFC80000u);

    FltColorPalette black_mesh(fresh_palette({{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(black_mesh.colors[0], 0xFF000000u);
}

TEST(OpenFlightPalette, GreyAfterColourfulBinsWithinTheWidenedRange) {
    // The same range goes through all three builds and widens as it goes. After the first it is
    // the single point of grey, which is why that grey lands in bin 0.
    FltChromaRange range;
    FltPaletteBuilder alone;
    buildColorPalette(alone, {{128, 128, 128}}, range);
    EXPECT_EQ(alone.entries[0].palEntryInd, 0);

    FltPaletteBuilder colourful;
    buildColorPalette(colourful, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, range);
    FltPaletteBuilder grey;
    buildColorPalette(grey, {{128, 128, 128}}, range);
    // cB 1 at the top of 0..1; cR 0.2708 within 0..0.6666667: trunc(12.59).
    EXPECT_EQ(grey.entries[0].palEntryInd, 12 * 32 + 31);
    EXPECT_FLOAT_EQ(range.minCb, 0);
    EXPECT_FLOAT_EQ(range.maxCb, 1);
    EXPECT_FLOAT_EQ(range.minCr, 0);
    EXPECT_FLOAT_EQ(range.maxCr, 0.6666667f);
}

TEST(OpenFlightPalette, ABinOutsideTheTableIsClampedAfterAPrintedLine) {
    // The line about the bin goes to standard output, so it has to be captured before the palette
    // is built.
    testing::internal::CaptureStdout();
    // (0, -2, -2) rounds to (0, -1, -1): red is the largest, so cB = -1 / 0.
    FltPaletteBuilder builder = fresh_palette({{0, -2, -2}, {255, 0, 0}, {1e30, -1e30, 7}});
    std::string printed = testing::internal::GetCapturedStdout();
    // The bin is used as an index into the 1024 palette colours, so infinite chroma and channels
    // beyond the integer range must still end within 0 to 1023.
    for (const FltPaletteEntry& e : builder.entries)
        EXPECT_TRUE(e.palEntryInd >= 0 && e.palEntryInd <= 1023);
    EXPECT_NE(printed.find("ind=0, palEntryInd=0, cB=-inf"), std::string::npos) << printed;
}

TEST(OpenFlightPalette, TheProcessRangeLastsAcrossExportsAndTakesTwoAtOnce) {
    // The builder is thrown away at once; what remains is the process-wide range, used when no
    // range is passed.
    buildColorPalette(*std::make_unique<FltPaletteBuilder>(), {{255, 0, 0}, {0, 0, 255}});
    FltChromaRange range = processChromaRange();
    // Other tests may have widened the range already, so the limits are checked as bounds and not
    // as exact values.
    EXPECT_LE(range.minCr, 0.0f);
    EXPECT_GE(range.maxCr, 0.6666667f);
    FltPaletteBuilder grey;
    buildColorPalette(grey, {{128, 128, 128}});
    // With a range of its own this grey would get bin 0, as in the test above.
    EXPECT_NE(grey.entries[0].palEntryInd, 0) << "binned within the range of the earlier export";

    auto exports = [](Point3d colour) {
        for (int i = 0; i < 20; ++i) {
            // Each build has its own builder, so the process-wide range is all the two threads
            // share.
            auto builder = std::make_unique<FltPaletteBuilder>();
            buildColorPalette(*builder, std::vector<Point3d>(50, colour));
        }
    };
    std::thread first(exports, Point3d{0, 255, 0});
    std::thread second(exports, Point3d{255, 255, 0});
    // Both threads must be done before the range is copied, or it could miss what they still add.
    first.join();
    second.join();
    range = processChromaRange();
    EXPECT_LE(range.minCb, 0.0f);
    EXPECT_GE(range.maxCb, 1.0f);
}

TEST(OpenFlightWriter, TheRecordSequenceAndLengthOfEveryMesh) {
    const struct {
        const char* name;
        TriangleMesh mesh;
    } cases[] = {
        {"one triangle", synthetic_mesh::one_triangle()},
        {"cube", synthetic_mesh::cube(20.0f)},
        {"unused vertex", synthetic_mesh::with_unused_vertex()},
        {"empty", synthetic_mesh::empty_mesh()},
        {"icosphere", synthetic_mesh::icosphere(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("sequence.flt");
        write_flt(c.mesh, path);
        std::vector<uint8_t> bytes = file_bytes(path);
        const size_t n = c.mesh.vertices.size(), t = c.mesh.triangles.size();
        // The fixed part is 324 + 4228 + 8 for the header and palettes, 4 * 4 for the pushes, 2 *
        // 44 for the groups, 28 for the object and 4 * 4 for the pops: 4708. A vertex adds 40, a
        // triangle 80 + 4 + 16 + 4 = 104. The cube with 8 vertices and 12 triangles has 4708 + 320
        // + 1248 = 6276 bytes.
        EXPECT_EQ(bytes.size(), 4708 + 40 * n + 104 * t);
        std::vector<RecordAt> records = records_of(bytes);
        std::vector<int> opcodes;
        for (const RecordAt& r : records) opcodes.push_back(r.opcode);
        // Asserted, because the record indices below are computed from this sequence.
        ASSERT_EQ(opcodes, expected_sequence(n, t));
        EXPECT_EQ(big_endian(bytes, records[2].offset + 4, 4), 40 * n + 8);
        const size_t vertices = records[2].offset;
        for (size_t i = 0; i < n; ++i) {
            // Vertex i starts behind the 8 bytes of the palette record, and its y lies 16 bytes
            // into its own record.
            EXPECT_EQ(big_endian_double(bytes, vertices + 8 + 40 * i + 16), c.mesh.vertices[i].y);
        }
        // Index of the first group: three leading records, n vertices and one push. The second
        // group is 2 further on, the object 4 and the first face 6, with a push between each.
        size_t groups = 3 + n + 1;
        EXPECT_EQ(text_at(bytes, records[groups].offset + 4, 8), std::string("g0\0\0\0\0\0\0", 8));
        EXPECT_EQ(text_at(bytes, records[groups + 2].offset + 4, 8),
                  std::string("g1\0\0\0\0\0\0", 8));
        EXPECT_EQ(text_at(bytes, records[groups + 4].offset + 4, 8),
                  std::string("o0\0\0\0\0\0\0", 8));
        for (size_t k = 0; k < t; ++k) {
            // A triangle takes four records, so face k is 4 * k behind the first, and its vertex
            // list follows after one push.
            const RecordAt& face = records[groups + 6 + 4 * k];
            char id[24] = {};
            std::snprintf(id, sizeof(id), "%07zx", k);
            EXPECT_EQ(text_at(bytes, face.offset + 4, 7), id);
            const RecordAt& list = records[groups + 6 + 4 * k + 2];
            const TriangleIndex& triangle = c.mesh.triangles[k];
            EXPECT_EQ(big_endian(bytes, list.offset + 4, 4),
                      8 + 40 * static_cast<uint64_t>(triangle.i0));
            EXPECT_EQ(big_endian(bytes, list.offset + 8, 4),
                      8 + 40 * static_cast<uint64_t>(triangle.i1));
            EXPECT_EQ(big_endian(bytes, list.offset + 12, 4),
                      8 + 40 * static_cast<uint64_t>(triangle.i2));
        }
    }
}

TEST(OpenFlightWriter, FacesTakeTheirEntrysBinAndIntensityAndTheirOwnColour) {
    TriangleMesh mesh = synthetic_mesh::cube(20.0f);
    // White and grey have the same chroma and share a bin; the third colour has fractions, which
    // shows whether the face rounds or cuts.
    mesh.colours[0] = {255, 255, 255};
    mesh.colours[1] = {128, 128, 128};
    mesh.colours[2] = {12.7, 250.2, 99.9};
    // Built from the process-wide range and not a new one, because earlier tests may have widened
    // it and the writer bins within it.
    FltPaletteBuilder expected = palette_now(mesh.colours);
    const std::string path = scratch("faces.flt");
    write_flt(mesh, path);
    std::vector<uint8_t> bytes = file_bytes(path);
    std::vector<RecordAt> records = records_of(bytes);
    ASSERT_EQ(records.size(), expected_sequence(8, 12).size());
    FltColorPalette palette(expected);
    for (size_t k = 0; k < 1024; ++k)
        EXPECT_EQ(big_endian(bytes, records[1].offset + 132 + 4 * k, 4), palette.colors[k]);
    for (size_t t = 0; t < 12; ++t) {
        SCOPED_TRACE(t);
        // Three leading records, 8 vertices and 7 records of pushes, groups and object come before
        // the first face, at index 18.
        const RecordAt& face = records[3 + 8 + 7 + 4 * t];
        ASSERT_EQ(face.opcode, 5);
        const FltPaletteEntry& entry = expected.entries[t];
        EXPECT_EQ(big_endian(bytes, face.offset + 68, 4),
                  static_cast<uint64_t>(entry.palEntryInd) * 128 +
                      static_cast<uint64_t>(entry.intensity));
        const Point3f& c = mesh.colours[t];
        // The face cuts its channels where the palette rounds them: (12.7, 250.2, 99.9) becomes
        // 12, 250, 99 and is stored as 0x0063FA0C.
        EXPECT_EQ(big_endian(bytes, face.offset + 56, 4),
                  static_cast<uint64_t>(static_cast<int>(c.z)) << 16 |
                      static_cast<uint64_t>(static_cast<int>(c.y)) << 8 |
                      static_cast<uint64_t>(static_cast<int>(c.x)));
    }
    EXPECT_EQ(expected.entries[0].intensity, 127);
    EXPECT_EQ(expected.entries[1].intensity, 64);
}

TEST(OpenFlightWriter, AFileThatCannotBeWrittenIsReportedByName) {
    mesh_test::expect_unwritable_named(
        [](const std::string& path) { write_flt(synthetic_mesh::cube(), path); });
}

TEST(OpenFlightWriter, OsgconvReadsPositionsWindingAndPaletteColours) {
    SKIP_WITHOUT_READER("osgconv");
    // Two triangles that differ in brightness alone, so their colours come out right just if the
    // reader applies the intensity to the shared palette entry.
    TriangleMesh whiteGrey = synthetic_mesh::shared_edge();
    whiteGrey.colours = {{255, 255, 255}, {128, 128, 128}};
    const struct {
        const char* name;
        TriangleMesh mesh;
    } cases[] = {
        {"white and grey", whiteGrey},
        {"tetrahedron", synthetic_mesh::tetrahedron()},
        {"cube", synthetic_mesh::cube(20.0f, {5, -3, 2})},
        {"icosphere", synthetic_mesh::icosphere(3, 10.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("osg.flt");
        // Taken for each mesh anew, since every export in this loop can widen the process-wide
        // range and move the bins.
        FltPaletteBuilder expected = palette_now(c.mesh.colours);
        write_flt(c.mesh, path);
        // The file is converted twice: the OBJ text is compared for the geometry, the OSGT text
        // for the colours.
        mesh_readers::expect_obj_holds(mesh_readers::osgconv(path, scratch("osg.obj")), c.mesh);
        mesh_readers::expect_palette_colours(mesh_readers::osgconv(path, scratch("osg.osgt")),
                                             c.mesh, expected);
    }
}
