/*
 * Fixes the binary record format byte by byte and checks that reading undoes writing, in this
 * machine's byte order and reversed. Records go into a MemoryBIO or a file, are inspected or
 * altered at known offsets, then read back and compared with same_value. A struct record is a
 * 64-bit total size, a marker, a member count, a table of names and type codes, and then the
 * values in the same key order. Failures differ by spelling: a stream that runs short throws "read
 * error", the reader's own checks throw "Read Error". The last tests cover arrays read into memory
 * the target already holds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RecordReader.h"
#include "RecordWriter.h"
#include "datamodel_memory_bio.h"
#include "framework/datamodel_test_support.h"
#include "namespace.h"
#include "record_string.h"

namespace {

// Copies the bytes out with memcpy because record fields are packed: a type code can start at
// offset 22, which is not aligned for an int. The caller must keep offset + sizeof(T) within the
// bytes.
template <class T>
T field_at(const std::vector<uint8_t>& bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Appends a value in this machine's byte order or reversed.
template <class T>
void append(std::vector<uint8_t>& bytes, T value, bool reversed = false) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    // Swaps from both ends up to the middle, so the bytes 04 03 02 01 become 01 02 03 04. A
    // one-byte value has no pair to swap and stays as it is.
    if (reversed)
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    bytes.insert(bytes.end(), b, b + sizeof(T));
}

void append_name(std::vector<uint8_t>& bytes, const std::string& name) {
    // Goes through writestr so that hand-built records get the same length bias, byte shift and
    // closing zero as written ones.
    MemoryBIO field;
    writestr(&field, name);
    bytes.insert(bytes.end(), field.bytes.begin(), field.bytes.end());
}

// Equal values: same member keys, same value types and contents at every depth.
::testing::AssertionResult same_value(const psv& a, const psv& b);

::testing::AssertionResult same_struct(const cNameSpace& a, const cNameSpace& b) {
    // Equal sizes are required before the walk, because the loop tests i alone and would otherwise
    // run j past its end. Both maps are in key order, so equal structs line up pair by pair.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "member counts differ";
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first.name != j->first.name || i->first.type != j->first.type)
            return ::testing::AssertionFailure() << "keys differ at " << i->first.name;
        auto same = same_value(i->second, j->second);
        // Each struct level appends its member name on the way out, so the message gives the path
        // from the innermost member outwards.
        if (!same) return same << " in " << i->first.name;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_value(const psv& a, const psv& b) {
    // Looks at the types of the held values, which can differ from the types in the keys that
    // same_struct compares.
    if (a.type() != b.type()) return ::testing::AssertionFailure() << "types differ";
    switch (a.type()) {
        case Empty:
            return ::testing::AssertionSuccess();
        case String:
            if (a.rString() != b.rString())
                return ::testing::AssertionFailure() << "strings differ";
            return ::testing::AssertionSuccess();
        case Struct:
            return same_struct(a.rNs(), b.rNs());
        case StructArray: {
            if (a.rNsa().size() != b.rNsa().size())
                return ::testing::AssertionFailure() << "sizes differ";
            for (size_t i = 0; i < a.rNsa().size(); ++i) {
                auto same = same_value(a.rNsa()[i], b.rNsa()[i]);
                if (!same) return same;
            }
            return ::testing::AssertionSuccess();
        }
        case Array: {
            const cArray& x = a.rCa();
            const cArray& y = b.rCa();
            if (x.type != y.type || x.dx != y.dx || x.dy != y.dy || x.dz != y.dz)
                return ::testing::AssertionFailure() << "array shapes differ";
            // An empty array may have no block, and memcmp must not be given a null pointer even
            // for zero bytes.
            if (x.sizeOf() && std::memcmp(x.data, y.data, static_cast<size_t>(x.sizeOf())))
                return ::testing::AssertionFailure() << "array elements differ";
            return ::testing::AssertionSuccess();
        }
        default:
            // Scalars are compared as the raw bytes of their element size, so a float has to
            // survive bit for bit and not merely compare equal.
            if (std::memcmp(a.get()->value, b.get()->value,
                            static_cast<size_t>(element_size(a.type()))))
                return ::testing::AssertionFailure() << "scalars differ";
            return ::testing::AssertionSuccess();
    }
}

// An item holding every value type, a nested struct, a struct array and arrays of
// every element width, with values whose bytes all differ.
psv every_type_item() {
    psv item = struct_handle();
    item.declare("c", 'A', true);
    item.declare("uc", static_cast<unsigned char>(200), true);
    item.declare("sh", static_cast<short>(-12345), true);
    item.declare("us", static_cast<unsigned short>(54321), true);
    item.declare("i", -123456789, true);
    item.declare("ui", 3000000000u, true);
    item.declare("h", half(-1.75f), true);
    item.declare("f", 3.25e-3f, true);
    item.declare("d", -2.0e100, true);
    item.declare("s", "some text", true);
    item.declare("empty string", "", true);
    cNameSpace inner;
    inner.declare("p", 0x01020304, true);
    cNameSpace innermost;
    innermost.declare("q", 1.5, true);
    inner.declare("deeper", innermost, true);
    item.declare("n", inner, true);
    cNameSpaceArray list;
    for (int e = 0; e < 3; ++e) {
        psv element = struct_handle();
        element.declare("e", e * 1000 + 7, true);
        element.declare("a", cArray(Ushort, 2, 2, 1), true);
        // Sets the last of the 2 x 2 elements to 0x0102, 0x0204 and 0x0306 in turn. The two bytes
        // differ each time, so a byte swap missed on one side shows up.
        reinterpret_cast<uint16_t*>(element["a"].rCa().data)[3] =
            static_cast<uint16_t>(0x0102 * (e + 1));
        list.push_back(element);
    }
    item.declare("l", list, true);
    item.declare("none", cNameSpaceArray(), true);
    const eType types[] = {Char, Uchar, Short, Ushort, Int, Uint, Half, Float, Double};
    for (eType t : types) {
        cArray a(t, 3, 2, 2);
        // The type code shifts the pattern, so arrays of different element types start with
        // different bytes. Neighbouring bytes differ by 7, which makes a swap of the wrong width
        // on one side visible.
        for (int b = 0; b < a.sizeOf(); ++b) a.data[b] = static_cast<uint8_t>(b * 7 + t);
        item.declare((std::string("array ") + cNameSpace::typeName[t]).c_str(), a, true);
    }
    item.declare("empty array", cArray(), true);
    item.declare("string array", cArray(String, 4, 1, 1), true);
    return item;
}

}  // namespace

// The smallest record: 8 bytes of total size, 4 of marker and 4 of member count. The total
// includes its own 8 bytes, so it reads 16 and not 8.
TEST(Record, EmptyStructIsSixteenBytes) {
    MemoryBIO out;
    struct_handle().write(&out);
    ASSERT_EQ(out.bytes.size(), 16u);
    EXPECT_EQ(field_at<int64_t>(out.bytes, 0), 16);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 8), 11);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 12), 0);
}

// After the 16-byte header comes a table entry of 10 bytes: length (4), one name byte, its closing
// zero and the type code (4). The 4-byte value follows at offset 26, which makes 30. The total
// stands at the front of a stream that is only appended to, so the size must be known before the
// members are written, and calcStoreSize has to agree with it.
TEST(Record, OneIntMemberIsThirtyBytes) {
    psv item = struct_handle();
    item.declare("w", 640, true);
    MemoryBIO out;
    item.write(&out);
    ASSERT_EQ(out.bytes.size(), 30u);
    EXPECT_EQ(item.rNs().calcStoreSize(), 30);
    EXPECT_EQ(field_at<int64_t>(out.bytes, 0), 30);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 8), 11);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 12), 1);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 16), 1 + kStringBias);
    EXPECT_EQ(out.bytes[20], static_cast<uint8_t>('w' - kStringOffset));
    // The amount taken off a byte grows with its position: w at index 0 loses kStringOffset, the
    // closing zero at index 1 loses one more.
    EXPECT_EQ(out.bytes[21], static_cast<uint8_t>(0 - (kStringOffset + 1)));
    EXPECT_EQ(field_at<int32_t>(out.bytes, 22), 5);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 26), 640);
}

// An array record has five 4-byte fields (marker 12, dx, dy, dz, element type), so 3 x 3 floats
// take 20 + 36 = 56 bytes. A struct-array record has marker 13 and a count, then a full struct
// record for each element: 8 + 2 * 16 = 40. Neither starts with a total size of its own.
TEST(Record, ArrayAndStructArraySizes) {
    cArray a(Float, 3, 3, 1);
    MemoryBIO array;
    a.write(&array);
    EXPECT_EQ(array.bytes.size(), 56u);
    EXPECT_EQ(a.calcStoreSize(), 56);
    EXPECT_EQ(field_at<int32_t>(array.bytes, 0), 12);
    EXPECT_EQ(field_at<int32_t>(array.bytes, 16), Float);

    cNameSpaceArray list;
    list.push_back(struct_handle());
    list.push_back(struct_handle());
    MemoryBIO structs;
    list.write(&structs);
    EXPECT_EQ(structs.bytes.size(), 40u);
    EXPECT_EQ(list.calcStoreSize(), 40);
    EXPECT_EQ(field_at<int32_t>(structs.bytes, 0), 13);
    EXPECT_EQ(field_at<int32_t>(structs.bytes, 4), 2);
}

TEST(Record, MembersAreWrittenInKeyOrder) {
    psv item = struct_handle();
    item.declare("y", 2, true);
    item.declare("x", 1, true);
    MemoryBIO out;
    item.write(&out);
    // Declared as y, x but stored as x, y. Table entries take 10 bytes here, so the name bytes sit
    // at 20 and 30, and both values follow the finished table at 36 and 40.
    EXPECT_EQ(out.bytes[20], static_cast<uint8_t>('x' - kStringOffset));
    EXPECT_EQ(out.bytes[30], static_cast<uint8_t>('y' - kStringOffset));
    EXPECT_EQ(field_at<int32_t>(out.bytes, 36), 1);
    EXPECT_EQ(field_at<int32_t>(out.bytes, 40), 2);
}

TEST(Record, EveryTypeRoundTripsInBothByteOrders) {
    psv item = every_type_item();
    // Reversing the bytes must not change the size, so calcStoreSize has to match both times. The
    // reader is not told which order it gets and has to find out from the record.
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "other byte order" : "this byte order");
        MemoryBIO out;
        RecordWriter(&out, foreign).writeStruct(item.rNs());
        EXPECT_EQ(static_cast<int64_t>(out.bytes.size()), item.rNs().calcStoreSize());
        psv back;
        back.read(&out);
        EXPECT_EQ(out.left(), 0u);
        EXPECT_TRUE(same_value(item, back));
    }
}

// Swapping each wide field back must give the numbers of the plain 30-byte record, while name
// bytes have no order and stay as they are. The value 0x01020304 has four different bytes, and on
// a little-endian machine its reversed form starts with 0x01 at offset 26.
TEST(Record, ForeignRecordsReverseEveryWideField) {
    psv item = struct_handle();
    item.declare("w", 0x01020304, true);
    MemoryBIO out;
    RecordWriter(&out, true).writeStruct(item.rNs());
    ASSERT_EQ(out.bytes.size(), 30u);
    EXPECT_EQ(__builtin_bswap64(field_at<uint64_t>(out.bytes, 0)), 30u);
    EXPECT_EQ(__builtin_bswap32(field_at<uint32_t>(out.bytes, 8)), 11u);
    EXPECT_EQ(__builtin_bswap32(field_at<uint32_t>(out.bytes, 16)),
              static_cast<uint32_t>(1 + kStringBias));
    EXPECT_EQ(out.bytes[20], static_cast<uint8_t>('w' - kStringOffset));
    EXPECT_EQ(__builtin_bswap32(field_at<uint32_t>(out.bytes, 22)), 5u);
    EXPECT_EQ(out.bytes[26], 0x01);
}

TEST(Record, NestedRecordsMayMixByteOrders) {
    // A foreign outer struct holding a nested struct in this machine's order.
    cNameSpace inner;
    inner.declare("v", 77, true);
    MemoryBIO nested;
    inner.write(&nested);

    std::vector<uint8_t> bytes;
    // The outer header (16), the table entry for s (10) and the nested record (30) give 56. The
    // outer total counts the nested record in full, whatever byte order that one uses.
    append<int64_t>(bytes, 16 + 4 + 2 + 4 + static_cast<int64_t>(nested.bytes.size()), true);
    append<int32_t>(bytes, Struct, true);
    append<int32_t>(bytes, 1, true);
    MemoryBIO name;
    write_string_field(&name, "s", true);
    bytes.insert(bytes.end(), name.bytes.begin(), name.bytes.end());
    append<int32_t>(bytes, Struct, true);
    // The nested bytes go in unreversed, so the order has to be worked out anew for a nested
    // struct record and not carried down from the outer one.
    bytes.insert(bytes.end(), nested.bytes.begin(), nested.bytes.end());

    MemoryBIO in(bytes);
    psv back;
    back.read(&in);
    EXPECT_EQ(back["s"]["v"].rInt(), 77);
}

TEST(Record, RecordsFollowEachOtherInOneStream) {
    MemoryBIO stream;
    for (int i = 0; i < 3; ++i) {
        psv item = struct_handle();
        item.declare("eventType", 1001 + i, true);
        item.write(&stream);
    }
    for (int i = 0; i < 3; ++i) {
        psv item;
        item.read(&stream);
        EXPECT_EQ(item["eventType"].rInt(), 1001 + i);
    }
    psv past;
    // Three reads must consume exactly three records, so the fourth finds the stream used up and
    // gets the stream's own failure.
    EXPECT_EQ(thrown([&] { past.read(&stream); }), "read error");
}

TEST(Record, ReadReplacesOnlyThisHandlesValue) {
    psv item = struct_handle();
    item.declare("old", 1, true);
    // A second handle to the same value. read() has to give item a new value instead of clearing
    // the shared one, or sharer would lose its member.
    psv sharer(item);
    MemoryBIO stream;
    struct_handle().write(&stream);
    item.read(&stream);
    EXPECT_TRUE(item.rNs().empty());
    EXPECT_TRUE(sharer.isFound("old"));
}

TEST(Record, EmptyMemberWritesNoValueBytes) {
    psv item = struct_handle();
    // An Empty member has a table entry but no value, so the record ends after 16 + 10 = 26 bytes.
    // Writing and reading both print "error" and carry on, and the member comes back with its name
    // and a null value.
    item.rNs().define("e", Empty, true);
    MemoryBIO out;
    testing::internal::CaptureStdout();
    item.write(&out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error\n");
    EXPECT_EQ(static_cast<int64_t>(out.bytes.size()), item.rNs().calcStoreSize());
    EXPECT_EQ(out.bytes.size(), 16u + 4 + 2 + 4);
    psv back;
    testing::internal::CaptureStdout();
    back.read(&out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error\n");
    ASSERT_TRUE(back.isFound("e"));
    EXPECT_EQ(back["e"].get(), nullptr);
}

// Empty arrays (a frame without corners) with any other extents, in the
// middle and at the end of a record with little after them.
TEST(Record, EmptyArraysRoundTripWhateverTheirOtherExtents) {
    const int shapes[][3] = {{56, 0, 1}, {3, 0, 1}, {0, 1000, 1000}, {1000, 1000, 0}, {0, 0, 0}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape[0]) + " x " + std::to_string(shape[1]) + " x " +
                     std::to_string(shape[2]));
        psv item = struct_handle();
        item.declare("a", cArray(Char, shape[0], shape[1], shape[2]), true);
        item.declare("b", 5, true);
        // Sorts last, so its 20 header bytes end the record. The int b before it reads as 5 only
        // if the empty array a took its own 20 header bytes and no more.
        item.declare("z", cArray(Float, shape[0], shape[1], shape[2]), true);
        MemoryBIO out;
        item.write(&out);
        psv back;
        ASSERT_NO_THROW(back.read(&out));
        EXPECT_EQ(out.left(), 0u);
        for (const char* name : {"a", "z"}) {
            EXPECT_EQ(back[name].rCa().dx, shape[0]);
            EXPECT_EQ(back[name].rCa().dy, shape[1]);
            EXPECT_EQ(back[name].rCa().sizeOf(), 0);
        }
        EXPECT_EQ(back["b"].rInt(), 5);
    }
}

TEST(Record, LongestStringSurvives) {
    // The limit is inclusive: a string of kMaxStringLength characters must pass, while one
    // character more is refused by the writer.
    std::string longest(kMaxStringLength, 'z');
    psv item = struct_handle();
    item.declare("s", longest, true);
    MemoryBIO out;
    item.write(&out);
    psv back;
    back.read(&out);
    EXPECT_EQ(back["s"].rString(), longest);
}

TEST(Record, StringsEndAtTheirFirstZeroByte) {
    psv item = struct_handle();
    // The explicit length keeps cd in the string held in memory, which a bare literal would have
    // cut off. The record stops at the zero, so calcStoreSize has to count two characters and not
    // five.
    item.declare("s", std::string("ab\0cd", 5), true);
    MemoryBIO out;
    item.write(&out);
    EXPECT_EQ(static_cast<int64_t>(out.bytes.size()), item.rNs().calcStoreSize());
    psv back;
    back.read(&out);
    EXPECT_EQ(back["s"].rString(), "ab");
}

TEST(Record, WriterRefusesRecordsTheReaderWouldRefuse) {
    psv tooLong = struct_handle();
    tooLong.declare("s", std::string(kMaxStringLength + 1, 'z'), true);
    psv longName = struct_handle();
    longName.declare(std::string(kMaxStringLength + 1, 'n').c_str(), 1, true);
    psv replaced = struct_handle();
    replaced.declare("a", 1, true);
    replaced.declare("x", 1, true);
    // Changes the held value while the key still says Int. Written out, the value would not fit
    // the type code in the table.
    replaced["x"].init(Float);
    psv badElement = struct_handle();
    cNameSpaceArray list;
    psv number;
    number.init(Int);
    list.push_back(number);
    badElement.declare("l", list, true);
    psv invalidKey = struct_handle();
    // Put straight into the map, past the check of type codes that define() makes.
    invalidKey.rNs().emplace(cNameType("k", static_cast<eType>(20)), psv());
    psv deep = struct_handle();
    // The bound is inclusive, so this leaves kMaxRecordDepth + 1 structs below the outermost one,
    // one more than the deepest nesting that is allowed.
    for (int level = 0; level <= kMaxRecordDepth; ++level) {
        psv outer = struct_handle();
        outer.declare("n", deep.rNs(), true);
        deep = outer;
    }
    psv integer;
    integer.init(Int);

    const struct {
        const char* name;
        psv item;
        const char* failure;
    } cases[] = {
        {"string over the limit", tooLong, "string too long"},
        {"name over the limit", longName, "string too long"},
        {"member of another type", replaced, "varitype::getv() type error!"},
        {"struct-array element without a struct", badElement, "varitype::getv() type error!"},
        {"invalid declared type", invalidKey, "invalid type code"},
        {"nesting too deep", deep, "record nested too deeply"},
        {"no struct", integer, "MustBe pnt "},
        {"empty handle", psv(), "MustBe pnt "},
    };
    // Each refusal has to come before the first byte reaches the stream, so that a bad item cannot
    // leave half a record between good ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBIO out;
        EXPECT_EQ(thrown([&] { c.item.write(&out); }), c.failure);
        EXPECT_TRUE(out.bytes.empty());
    }
}

TEST(Record, DeepestAllowedNestingRoundTrips) {
    psv deep = struct_handle();
    deep.declare("leaf", 1, true);
    // Wraps the leaf struct kMaxRecordDepth times, which puts it exactly at the limit; one level
    // more is refused by the writer and by the reader.
    for (int level = 0; level < kMaxRecordDepth; ++level) {
        psv outer = struct_handle();
        outer.declare("n", deep.rNs(), true);
        deep = outer;
    }
    MemoryBIO out;
    deep.write(&out);
    psv back;
    back.read(&out);
    EXPECT_TRUE(same_value(deep, back));
}

// The sum is 12 stream calls, and none of its terms depends on the number of elements: the block
// of 640 * 480 * 2 = 614400 bytes goes out in a single call.
TEST(Record, ArraysAreWrittenInOneCall) {
    psv item = struct_handle();
    item.declare("image", cArray(Ushort, 640, 480, 1), true);
    MemoryBIO out;
    item.write(&out);
    // Total size, marker, count, name length and bytes, type code, then five array
    // fields and the element block.
    EXPECT_EQ(out.writes, 3 + 2 + 1 + 5 + 1);
}

// Bytes of a valid record with one member of each kind, used to build broken ones.
class BrokenRecord : public ::testing::Test {
protected:
    // The altered records start from bytes of the real writer, so that the changed field is the
    // one thing wrong with them.
    static std::vector<uint8_t> record_of(const psv& item) {
        MemoryBIO out;
        item.write(&out);
        return out.bytes;
    }
    static std::string read_failure(const std::vector<uint8_t>& bytes) {
        MemoryBIO in(bytes);
        psv back;
        return thrown([&] { back.read(&in); });
    }
    // Writes in this machine's byte order at an offset that need not be aligned. The vector must
    // already reach offset + 4, since nothing here makes it longer; put64 needs offset + 8 in the
    // same way.
    static void put32(std::vector<uint8_t>& bytes, size_t offset, int32_t v) {
        std::memcpy(bytes.data() + offset, &v, 4);
    }
    static void put64(std::vector<uint8_t>& bytes, size_t offset, int64_t v) {
        std::memcpy(bytes.data() + offset, &v, 8);
    }
};

// Offsets in the record with one int: total size 0, marker 8, count 12, name length 16, name byte
// 20, closing zero 21, type code 22, value 26. In the other two records the member's value starts
// at 26 as well. The array has dx at 30, dy at 34, dz at 38 and the element type at 42; the struct
// list has its count at 30.
TEST_F(BrokenRecord, BadFieldsGiveReadError) {
    psv withArray = struct_handle();
    withArray.declare("a", cArray(Float, 3, 3, 1), true);
    const std::vector<uint8_t> array = record_of(withArray);
    // Array record at 16 + 4 + 2 + 4 = 26: marker, dx, dy, dz, type.
    psv withList = struct_handle();
    cNameSpaceArray list;
    list.push_back(struct_handle());
    withList.declare("l", list, true);
    const std::vector<uint8_t> structs = record_of(withList);
    psv withInt = struct_handle();
    withInt.declare("w", 640, true);
    const std::vector<uint8_t> one = record_of(withInt);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* failure;
    };
    std::vector<Case> cases;
    // Takes the bytes by value, so a case alters its own copy and the valid record stays whole for
    // the next one.
    auto edit = [&](const char* name, std::vector<uint8_t> bytes, auto change,
                    const char* failure) {
        change(bytes);
        cases.push_back({name, std::move(bytes), failure});
    };
    edit(
        "struct marker 12", one, [](auto& b) { put32(b, 8, 12); }, "Read Error");
    edit(
        "total size below 16", one, [](auto& b) { put64(b, 0, 15); }, "Read Error");
    // The true size is 30. Both 31 here and 29 below are refused, so the total must match what the
    // members take up and is more than an upper bound.
    edit(
        "total size larger than the record", one, [](auto& b) { put64(b, 0, 31); }, "Read Error");
    edit(
        "total size smaller than the record", one, [](auto& b) { put64(b, 0, 29); }, "Read Error");
    edit(
        "total size beyond the cap", one, [](auto& b) { put64(b, 0, kMaxRecordBytes + 1); },
        "Read Error");
    edit(
        "negative total size", one, [](auto& b) { put64(b, 0, -30); }, "Read Error");
    edit(
        "member count beyond the record", one, [](auto& b) { put32(b, 12, 1 << 30); },
        "Read Error");
    edit(
        "string length beyond the limit", one,
        [](auto& b) { put32(b, 16, kStringBias + kMaxStringLength + 1); }, "Read Error");
    // Decodes to a length of -1, which must be caught before it is used as a size.
    edit(
        "string length below the bias", one, [](auto& b) { put32(b, 16, kStringBias - 1); },
        "Read Error");
    edit(
        "string without its zero byte", one, [](auto& b) { b[21] = 0x41; }, "Read Error");
    edit(
        "member type code 14", one, [](auto& b) { put32(b, 22, 14); }, "Read Error");
    edit(
        "member type code -1", one, [](auto& b) { put32(b, 22, -1); }, "Read Error");
    edit(
        "array marker 11", array, [](auto& b) { put32(b, 26, 11); }, "Read Error");
    edit(
        "negative array dimension", array, [](auto& b) { put32(b, 30, -3); }, "Read Error");
    edit(
        "array element type 14", array, [](auto& b) { put32(b, 42, 14); }, "Read Error");
    // Raises dy from 3 to 4: 3 * 4 floats need 48 bytes where the record holds 36.
    edit(
        "array larger than the record", array, [](auto& b) { put32(b, 34, 4); }, "Read Error");
    // With dz at 1 this makes 2^60 floats. In 32 bits their byte count would wrap to 0 and pass
    // for an empty array, so the check depends on wider arithmetic.
    edit(
        "array of 2^62 bytes", array,
        [](auto& b) {
            put32(b, 30, 1 << 30);
            put32(b, 34, 1 << 30);
        },
        "Read Error");
    // Three extents of 2^31 - 1 multiply to about 2^93, which overflows 64 bits too, so testing a
    // finished 64-bit product would come too late.
    edit(
        "array beyond any budget", array,
        [](auto& b) {
            put32(b, 30, 0x7fffffff);
            put32(b, 34, 0x7fffffff);
            put32(b, 38, 0x7fffffff);
        },
        "Read Error");
    // The one case in this table that expects the lower-case spelling.
    edit(
        "struct-array marker 11", structs, [](auto& b) { put32(b, 26, 11); }, "read error");
    // A struct record takes at least 16 bytes, so 2^28 of them need 2^32 bytes, a figure that
    // wraps to 0 in 32 bits.
    edit(
        "struct-array count beyond the record", structs, [](auto& b) { put32(b, 30, 1 << 28); },
        "Read Error");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_failure(c.bytes), c.failure);
    }
}

TEST_F(BrokenRecord, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> whole = record_of(every_type_item());
    // Tries each proper prefix of the record, from no bytes at all to one byte short. Either text
    // is accepted, because a cut can show up as a short stream or as a failed check.
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(keep));
        std::string failure = read_failure(cut);
        ASSERT_TRUE(failure == "read error" || failure == "Read Error") << keep << ": " << failure;
    }
}

namespace {

// An array record of Uchar elements whose bytes follow the pattern b * 31 + 7, more
// than the reader takes in one step (64 MiB), so it reads the array in growing steps.
std::vector<uint8_t> large_array_record() {
    // 65 MiB of one-byte elements, 68157440 of them. The largest product in the pattern below,
    // 68157439 * 31 = 2112880609, still fits an int, but there is little room to enlarge the array
    // before it overflows.
    const int32_t elements = (64 << 20) + (1 << 20);
    std::vector<uint8_t> bytes;
    append<int32_t>(bytes, Array);
    append<int32_t>(bytes, elements);
    append<int32_t>(bytes, 1);
    append<int32_t>(bytes, 1);
    append<int32_t>(bytes, Uchar);
    bytes.resize(bytes.size() + static_cast<size_t>(elements));
    for (int32_t b = 0; b < elements; ++b)
        bytes[20 + static_cast<size_t>(b)] = static_cast<uint8_t>(b * 31 + 7);
    return bytes;
}

}  // namespace

TEST_F(BrokenRecord, LargeArrayReadsInStepsAndFailsCleanlyWhenCut) {
    std::vector<uint8_t> whole = large_array_record();
    {
        MemoryBIO in(whole);
        cArray back;
        back.read(&in);
        ASSERT_EQ(back.sizeOf(), static_cast<int>(whole.size() - 20));
        EXPECT_EQ(std::memcmp(back.data, whole.data() + 20, whole.size() - 20), 0);
    }
    // Cut inside the first step, at its end and inside the second one: the stream's
    // own failure passes through and the array is left empty.
    for (size_t array_bytes : {size_t{1} << 20, size_t{64} << 20, (size_t{64} << 20) + 4096}) {
        SCOPED_TRACE(array_bytes);
        MemoryBIO in(std::vector<uint8_t>(whole.begin(),
                                          whole.begin() + static_cast<long>(20 + array_bytes)));
        // Starts with a type and a block of its own, so finding Empty and a null pointer
        // afterwards shows that the failed read cleared the array.
        cArray back(Int, 2, 2, 1);
        EXPECT_EQ(thrown([&] { back.read(&in); }), "read error");
        EXPECT_EQ(back.type, Empty);
        EXPECT_EQ(back.data, nullptr);
    }
}

TEST_F(BrokenRecord, RepeatedOrUnorderedNames) {
    std::vector<uint8_t> bytes;
    // Builds the record by hand, because the writer would put the names in order. The total is 16
    // + 2 * 10 + 2 * 4 = 44: header, two table entries, two ints. The names go in as given, and
    // the values 1 and 2 follow both entries.
    auto two_members = [&](const char* first, const char* second) {
        bytes.clear();
        append<int64_t>(bytes, 16 + 2 * (4 + 2 + 4) + 2 * 4);
        append<int32_t>(bytes, Struct);
        append<int32_t>(bytes, 2);
        append_name(bytes, first);
        append<int32_t>(bytes, Int);
        append_name(bytes, second);
        append<int32_t>(bytes, Int);
        append<int32_t>(bytes, 1);
        append<int32_t>(bytes, 2);
        return bytes;
    };
    // Names have to rise strictly: an equal one is reported by name as already found, a smaller
    // one as a damaged record.
    EXPECT_EQ(read_failure(two_members("a", "a")), "[a] already found");
    EXPECT_EQ(read_failure(two_members("b", "a")), "Read Error");
    MemoryBIO in(two_members("a", "b"));
    psv back;
    back.read(&in);
    EXPECT_EQ(back["b"].rInt(), 2);
}

TEST_F(BrokenRecord, NestingBeyondTheLimitIsRefused) {
    // Struct records nested kMaxRecordDepth + 1 levels below the outermost one.
    std::vector<uint8_t> bytes;
    const int levels = kMaxRecordDepth + 2;
    for (int level = 0; level < levels; ++level) {
        // Each enclosing level adds its 16-byte header and a 10-byte table entry, so counted from
        // the inside the totals are 16, 42, 68 and so on. They have to be right, or the record
        // could be refused for its size and the depth limit would go untested.
        int64_t total = 16 + static_cast<int64_t>(levels - 1 - level) * (16 + 4 + 2 + 4);
        append<int64_t>(bytes, total);
        append<int32_t>(bytes, Struct);
        append<int32_t>(bytes, level + 1 < levels ? 1 : 0);
        if (level + 1 < levels) {
            append_name(bytes, "n");
            append<int32_t>(bytes, Struct);
        }
    }
    EXPECT_EQ(read_failure(bytes), "Read Error");
}

TEST(RecordString, FieldsRoundTripInBothByteOrders) {
    for (const std::string text : {"", "w", "with blanks and \xff\x80 bytes"}) {
        SCOPED_TRACE(text);
        MemoryBIO own;
        writestr(&own, text);
        std::string back;
        // The return value is the number of bytes consumed: the length field, the characters and
        // the closing zero. The empty string gives 5 and w gives 6.
        EXPECT_EQ(readstr(&own, back), static_cast<int>(4 + text.size() + 1));
        EXPECT_EQ(back, text);

        MemoryBIO other;
        write_string_field(&other, text, true);
        // The true above reverses the length field, so this field needs readstrInv, which swaps
        // the length back before using it.
        EXPECT_EQ(readstrInv(&other, back), static_cast<int>(4 + text.size() + 1));
        EXPECT_EQ(back, text);
    }
}

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name goes into the path, so tests of this fixture that run side by
        // side do not write to the same file.
        path = ::testing::TempDir() + "datamodel_record_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

TEST_F(RecordFile, ItemsRoundTripThroughAFile) {
    psv item = every_type_item();
    {
        BIOfs out(path.c_str(), true);
        item.write(&out);
        item.write(&out);
        // Closed before the file is opened again, so that nothing written is still held back when
        // the reader starts.
        out.close();
    }
    BIOfs in(path.c_str(), false);
    for (int i = 0; i < 2; ++i) {
        psv back;
        back.read(&in);
        EXPECT_TRUE(same_value(item, back));
    }
    psv past;
    EXPECT_EQ(thrown([&] { past.read(&in); }), "read error");
}

TEST_F(RecordFile, MissingFileFailsAtTheFirstRead) {
    // Opening a missing file for reading reports nothing. The failure appears at the first read,
    // with the same text as a stream that has ended.
    BIOfs in((path + ".missing").c_str(), false);
    psv back;
    EXPECT_EQ(thrown([&] { back.read(&in); }), "read error");
}

TEST_F(RecordFile, FileThatCannotBeCreatedIsReported) {
    std::string bad = ::testing::TempDir() + "no such directory/item.bin";
    // Opening for writing is stricter than opening for reading: the constructor itself throws,
    // with the path in the text, before an item can be written.
    EXPECT_EQ(thrown([&] { BIOfs out(bad.c_str(), true); }),
              "[" + bad + "] cannot be opened for writing");
}

TEST_F(RecordFile, FailedWriteIsReported) {
    // /dev/full is a Linux device that opens normally and then refuses writes for lack of space.
    BIOfs full("/dev/full", true);
    psv item = struct_handle();
    item.declare("image", cArray(Ushort, 640, 480, 1), true);
    // close() belongs inside the tested call, as buffered bytes may not meet the device before
    // then.
    std::string failure = thrown([&] {
        item.write(&full);
        full.close();
    });
    EXPECT_EQ(failure, "write error");
}

TEST_F(RecordFile, StreamOfTheOtherModeRefuses) {
    {
        BIOfs out(path.c_str(), true);
        char byte = 1;
        EXPECT_EQ(thrown([&] { out.read(&byte, 1); }), "read error");
    }
    BIOfs in(path.c_str(), false);
    char byte = 1;
    EXPECT_EQ(thrown([&] { in.write(&byte, 1); }), "write error");
}

namespace {

// An array of `type` whose bytes follow the pattern b * 13 + seed.
cArray patterned(eType type, int dx, int dy, int dz, int seed) {
    cArray array(type, dx, dy, dz);
    // The cast keeps the low 8 bits, so the pattern wraps at 256. Different seeds keep two arrays
    // of one shape apart, so that old contents cannot pass for freshly read ones.
    for (int b = 0; b < array.sizeOf(); ++b) array.data[b] = static_cast<uint8_t>(b * 13 + seed);
    return array;
}

std::vector<uint8_t> item_record(const psv& item) {
    MemoryBIO out;
    item.write(&out);
    return out.bytes;
}

bool same_shape(const cArray& a, const cArray& b) {
    return a.type == b.type && a.dx == b.dx && a.dy == b.dy && a.dz == b.dz;
}

std::vector<uint8_t> array_record(const cArray& array, bool foreign) {
    MemoryBIO out;
    RecordWriter(&out, foreign).writeArray(array);
    return out.bytes;
}

::testing::AssertionResult same_array(const cArray& a, const cArray& b) {
    // Wraps both arrays in values so that same_value can compare element type, extents and bytes,
    // where same_shape would miss the contents.
    psv x, y;
    x.init(Array);
    y.init(Array);
    x.rCa() = a;
    y.rCa() = b;
    return same_value(x, y);
}

}  // namespace

TEST(RecordReuse, ArrayOfTheRecordsShapeKeepsItsBlockAndOthersGetANewOne) {
    // 5 * 3 * 2 elements of 2 bytes make 60 bytes. Two targets below have the same byte count with
    // other extents or another element type, and an equal byte count alone promises no reuse; type
    // and extents have to agree.
    const cArray recorded = patterned(Ushort, 5, 3, 2, 1);
    struct Case {
        const char* name;
        cArray target;
        bool foreign;
        bool sameBlock;
    };
    Case cases[] = {
        {"same shape", patterned(Ushort, 5, 3, 2, 9), false, true},
        {"same shape, other byte order", patterned(Ushort, 5, 3, 2, 9), true, true},
        {"other dimensions, same bytes", patterned(Ushort, 3, 5, 2, 9), false, false},
        {"other element type, same bytes", patterned(Short, 5, 3, 2, 9), false, false},
        {"smaller", patterned(Ushort, 5, 3, 1, 9), false, false},
        {"empty", cArray(), false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = array_record(recorded, c.foreign);
        MemoryBIO fresh(bytes);
        // Reading into an empty array shows what a target without earlier contents gets, and the
        // reused targets must end up no different.
        cArray expected;
        expected.read(&fresh);
        const uint8_t* before = c.target.data;
        MemoryBIO in(bytes);
        c.target.read(&in);
        EXPECT_TRUE(same_array(c.target, expected));
        EXPECT_TRUE(same_array(c.target, recorded));
        // A new block may land where the old one was, so only reuse is visible.
        if (c.sameBlock) {
            EXPECT_EQ(c.target.data, before);
        }
    }
}

TEST(RecordReuse, FailedReadsGiveTheSameErrorAndLeaveTheTargetConsistent) {
    const cArray recorded = patterned(Float, 4, 4, 1, 3);
    const std::vector<uint8_t> whole = array_record(recorded, false);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        cArray target;
        const char* failure;
        bool keepsShape;  // else left empty
    };
    std::vector<uint8_t> badMarker = whole;
    badMarker[0] = 99;
    // The whole record is 20 bytes of header and 4 * 4 * 4 = 64 of elements. Keeping 20 + 30
    // leaves 30 element bytes, and keeping 10 ends in the middle of dy.
    auto cut = [&](size_t keep) {
        return std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(keep));
    };
    Case cases[] = {
        {"cut in the elements, same shape", cut(20 + 30), cArray(Float, 4, 4, 1), "read error",
         true},
        {"cut in the elements, other shape", cut(20 + 30), cArray(Float, 2, 2, 1), "read error",
         false},
        {"cut in the dimensions, same shape", cut(10), cArray(Float, 4, 4, 1), "read error", false},
        {"bad marker, same shape", badMarker, cArray(Float, 4, 4, 1), "Read Error", false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* before = c.target.data;
        MemoryBIO in(c.bytes);
        EXPECT_EQ(thrown([&] { c.target.read(&in); }), c.failure);
        // Once the header has matched the target's shape, the elements go into the block it
        // already has, so a later failure keeps block and shape, though the contents are no longer
        // to be relied on. A failure in the header empties the array even if its shape would have
        // matched.
        if (c.keepsShape) {
            EXPECT_EQ(c.target.data, before);
            EXPECT_TRUE(same_shape(c.target, recorded));
        } else {
            EXPECT_EQ(c.target.type, Empty);
            EXPECT_EQ(c.target.data, nullptr);
            EXPECT_EQ(c.target.sizeOf(), 0);
        }
    }
}

namespace {

// A frame item as replays read it: "data" beside other members, and a nested
// struct holding an array of the same name.
psv frame_record(int seed) {
    psv item = struct_handle();
    item.declare("eventType", 1002, true);
    item.declare("data", patterned(Ushort, 6, 4, 1, seed), true);
    cNameSpace inner;
    // seed + 1 makes the nested array differ from the outer one of the same name, so a mix-up of
    // the two would be noticed.
    inner.declare("data", patterned(Ushort, 6, 4, 1, seed + 1), true);
    item.declare("inner", inner, true);
    item.declare("zz", 5, true);
    return item;
}

}  // namespace

TEST(RecordReuse, NamedMemberIsReadIntoTheGivenArrays) {
    const psv recorded = frame_record(4);
    const std::vector<uint8_t> bytes = item_record(recorded);

    // Into `into`, when it has the recorded shape: the member is left out.
    cArray into = patterned(Ushort, 6, 4, 1, 0);
    const uint8_t* intoBlock = into.data;
    psv frame;
    frame.init(Array);
    MemoryBIO in(bytes);
    psv back = struct_handle();
    // Returns true when the member went into the array passed last. The struct then lacks that
    // member, so the caller has to take the data from the array and must look at the result before
    // asking the struct for it.
    EXPECT_TRUE(RecordReader(&in).readStruct(back.rNs(), "data", frame, &into));
    EXPECT_EQ(into.data, intoBlock);
    EXPECT_TRUE(same_array(into, recorded["data"].rCa()));
    EXPECT_FALSE(back.isFound("data"));
    EXPECT_TRUE(same_value(back["inner"], recorded["inner"]))
        << "nested members are read as always";
    EXPECT_EQ(back["zz"].rInt(), 5);

    // Otherwise into the shared value, into its block when the shapes agree.
    struct Case {
        const char* name;
        cArray held;
        bool sameBlock;
    };
    Case cases[] = {
        {"value of the recorded shape", patterned(Ushort, 6, 4, 1, 0), true},
        {"value of another shape", patterned(Ushort, 4, 6, 1, 0), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv value;
        value.init(Array);
        value.rCa() = c.held;
        const uint8_t* before = value.rCa().data;
        // Differs from the recorded 6 x 4 shape, which forces the other path: readStruct returns
        // false and the struct receives the given handle itself, so both refer to one value.
        cArray otherShape(Ushort, 2, 2, 1);
        MemoryBIO again(bytes);
        psv read = struct_handle();
        EXPECT_FALSE(RecordReader(&again).readStruct(read.rNs(), "data", value, &otherShape));
        EXPECT_TRUE(read["data"].sharesWith(value));
        if (c.sameBlock) {
            EXPECT_EQ(value.rCa().data, before);
        }
        EXPECT_TRUE(same_value(read, recorded));
    }
}

TEST(RecordReuse, CutFrameGivesTheSameErrorAndKeepsTheArrayItWentInto) {
    const psv recorded = frame_record(4);
    const std::vector<uint8_t> whole = item_record(recorded);
    // Values follow in key order: "data" first, then "eventType", "inner", "zz".
    const size_t dataEnd =
        whole.size() - (4 + static_cast<size_t>(recorded["inner"].rNs().calcStoreSize()) + 4);
    // dataEnd is measured from the back: eventType (4), the inner record and zz (4) come after
    // data. The 6 * 4 * 2 = 48 element bytes end there, so the cut keeps the first 10 of them and
    // falls after the shape has been read.
    const std::vector<uint8_t> cut(whole.begin(),
                                   whole.begin() + static_cast<long>(dataEnd - 48 + 10));

    // Reads the cut record in the ordinary way first, so that the reading into a given array can
    // be held to the same failure text.
    MemoryBIO plain(cut);
    psv read;
    const std::string failure = thrown([&] { read.read(&plain); });
    ASSERT_EQ(failure, "read error");

    cArray into(Ushort, 6, 4, 1);
    const uint8_t* block = into.data;
    psv frame;
    frame.init(Array);
    MemoryBIO in(cut);
    psv back = struct_handle();
    EXPECT_EQ(thrown([&] { RecordReader(&in).readStruct(back.rNs(), "data", frame, &into); }),
              failure);
    // The caller's array has to stay fit for the next frame after a failure, with the same block
    // and the same shape.
    EXPECT_EQ(into.data, block);
    EXPECT_TRUE(into.type == Ushort && into.dx == 6 && into.dy == 4 && into.dz == 1);
}
