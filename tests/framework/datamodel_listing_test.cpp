/*
 * Pins down the exact text that values print to standard output and stream through operator<<. The
 * listing tests build a value, capture what print() writes and compare the whole string, so
 * spacing and line breaks count too. A member's line takes its type word and name from the key,
 * while the text after the equals sign follows the value that is held, and the two can differ.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/datamodel_test_support.h"
#include "namespace.h"

namespace {

std::string listing_of(const psv& value, const char* prefix) {
    // Meant for values that print without throwing; a failing print() would skip the end of the
    // capture, so the test of that case captures by itself.
    testing::internal::CaptureStdout();
    value.print(prefix);
    return testing::internal::GetCapturedStdout();
}

template <class T>
std::string text_of(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

TEST(Listing, StructMembersInKeyOrderWithNestedIndent) {
    psv item = struct_handle();
    item.declare("w", 640, true);
    item.declare("label", "cam", true);
    cNameSpace roi;
    roi.declare("x", 1, true);
    item.declare("roi", roi, true);
    EXPECT_EQ(listing_of(item, "in::"),
              "in::String label = cam;\n"
              "in::Struct roi { \n"
              "in::    Int x = 1;\n"
              "in:: } \n"
              "in::Int w = 640;\n");
}

TEST(Listing, StructArraysListSizeAndIndices) {
    cNameSpaceArray list;
    for (int i = 0; i < 2; ++i) {
        psv element = struct_handle();
        element.declare("v", i, true);
        list.push_back(element);
    }
    psv item = struct_handle();
    item.declare("l", list, true);
    item.declare("none", cNameSpaceArray(), true);
    EXPECT_EQ(listing_of(item, "P"),
              "PStructArray l [] { \n"
              "P    size =2\n"
              "P    [0]\n"
              "P    Int v = 0;\n"
              "P    [1]\n"
              "P    Int v = 1;\n"
              "P } \n"
              "PStructArray none [] { \n"
              "P    size =0\n"
              "P } \n");

    // A handle printed directly has no member name, so the header line, the braces and the indent
    // are absent.
    psv bare;
    bare.init(StructArray);
    bare.rNsa() = list;
    EXPECT_EQ(listing_of(bare, "Q"), "Qsize =2\nQ[0]\nQInt v = 0;\nQ[1]\nQInt v = 1;\n");
}

TEST(Listing, ValuesPrintByTheirOwnType) {
    psv item = struct_handle();
    item.declare("c", 'A', true);
    // Streams treat unsigned char as a character, so 65 prints as A and not as a number.
    item.declare("u", static_cast<unsigned char>(65), true);
    item.declare("f", 0.5f, true);
    // The default stream precision of six digits turns 1234567 into 1.23457e+06.
    item.declare("g", 1234567.0f, true);
    item.declare("h", half(0.25f), true);
    item.declare("s", static_cast<short>(-3), true);
    item.declare("us", static_cast<unsigned short>(65535), true);
    item.declare("ui", 4000000000u, true);
    item.declare("a", cArray(Float, 3, 2, 1), true);
    item.declare("x", 1, true);
    item.rNs().define("e", Empty, true);
    psv f;
    f.init(Float);
    f.rFloat() = 2.5f;
    // Replaces the value but not the key, which stays Int, so the line reads Int x = 2.5.
    item["x"] = f;
    EXPECT_EQ(listing_of(item, ""),
              "Array a = Float[1][2][3];\n"
              "Char c = A;\n"
              "Empty e = ;\n"
              "Float f = 0.5;\n"
              "Float g = 1.23457e+06;\n"
              "Half h = 0.25;\n"
              "Short s = -3;\n"
              "Uchar u = A;\n"
              "Uint ui = 4000000000;\n"
              "Ushort us = 65535;\n"
              "Int x = 2.5;\n");
}

TEST(Listing, NothingForEmptyStructsAndOtherValues) {
    EXPECT_EQ(listing_of(struct_handle(), "P"), "");
    psv i;
    i.init(Int);
    EXPECT_EQ(listing_of(i, "P"), "");
    EXPECT_EQ(listing_of(psv(), "P"), "");
}

TEST(Listing, StructMemberOfAnotherTypeFailsAfterItsFirstLine) {
    psv item = struct_handle();
    item.declare("n", cNameSpace(), true);
    // The key still says Struct while the value is now an Int. The header line is printed before
    // the value is opened as a struct, so it appears ahead of the failure.
    item["n"].init(Int);
    testing::internal::CaptureStdout();
    std::string failure;
    try {
        item.print("P");
    } catch (const char* text) {
        failure = text;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PStruct n { \n");
    EXPECT_EQ(failure, "varitype::getv() type error!");
}

TEST(Listing, StreamOperators) {
    // Extents print as dz, dy, dx, the reverse of the constructor's order.
    EXPECT_EQ(text_of(cArray(Double, 4, 5, 6)), "Double[6][5][4]");
    EXPECT_EQ(text_of(cArray()), "Empty[1][1][1]");
    EXPECT_EQ(text_of(psv()), "0");
    psv i;
    i.init(Int);
    // A non-empty handle prints the address it holds, so the expected text has to be built at run
    // time.
    std::ostringstream address;
    address << static_cast<const void*>(i.get());
    EXPECT_EQ(text_of(i), address.str());
    EXPECT_EQ(text_of(cNameSpace()), "");
    EXPECT_EQ(text_of(cNameSpaceArray()), "");
    varitype d(Double);
    d.getv<double>() = 1e-5;
    EXPECT_EQ(text_of(d), "1e-05");
    EXPECT_EQ(text_of(varitype(Struct)), "");
}
