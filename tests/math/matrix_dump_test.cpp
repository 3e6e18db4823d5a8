/*
 * Compares the bytes of the four matrix file formats, PGM, text, 32-bit float and 16-bit integer,
 * with literal expectations for the supported element types. Each table entry carries a function
 * that builds a small matrix and writes it to a given path; the test then reads the file back
 * whole and compares it. A last typed test covers the cases where a dump must report failure.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "Matrix.h"
#include "matrix_test_support.h"

namespace {

// The header repeats the output path in its comment line, so the expected text has to be built per
// file. Columns come before rows.
std::string pgm_header(const TempPath& path, int cols, int rows) {
    return "P2\n# " + path.str() + "\n" + std::to_string(cols) + " " + std::to_string(rows) +
           "\n32000\n";
}

// Taking ints lets callers list bytes such as 0xFF, which would be a narrowing error in a braced
// list of signed char.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A dump case: writes a matrix to the path and names the file's expected body.
struct DumpCase {
    // Serves as both trace label and file name, so it must not contain a path separator.
    const char* name;
    std::function<bool(const char*)> write;
    std::string body;
};

void run_dump_cases(const std::vector<DumpCase>& cases) {
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath path(std::string(c.name) + ".out");
        // A failed write ends the whole table, since there is no body to compare; a wrong body
        // only records a failure and the next case still runs.
        ASSERT_TRUE(c.write(path.c_str()));
        EXPECT_EQ(read_file(path.str()), c.body);
    }
}

}  // namespace

TEST(MatrixDump, PgmHeaderAndSamplesAreExact) {
    struct PgmCase {
        const char* name;
        std::function<bool(const char*)> write;
        // Given as columns then rows, the reverse of make_matrix: a 1 x 2 matrix is listed as 2,
        // 1.
        int cols;
        int rows;
        std::string samples;
    };
    // Normalised samples map the matrix's own range onto 0..32000 and truncate: 128 of 0..255
    // gives 16062.7, written as 16062. Plain samples add 16000 and clamp, so 20000 becomes 32000
    // and -20000 becomes 0. The 31999 for range 9 comes from floating-point rounding before
    // truncation, so reordering that arithmetic can break it. The full int range does not fit in
    // an int, and a constant image has range 0, which must give zeros.
    const PgmCase cases[] = {
        {"double normalised", [](const char* p) { return make_matrix<double>(1, 2, {0, 1}).savePGM(p, true); }, 2, 1, " 0  32000 "},
        {"double plain", [](const char* p) { return make_matrix<double>(1, 2, {0, 1}).savePGM(p, false); }, 2, 1, " 16000  16001 "},
        {"uchar normalised quarter steps", [](const char* p) { return make_matrix<unsigned char>(2, 2, {0, 10, 20, 40}).savePGM(p, true); }, 2, 2, " 0  8000  16000  32000 "},
        {"uchar full range", [](const char* p) { return make_matrix<unsigned char>(1, 4, {0, 1, 128, 255}).savePGM(p, true); }, 4, 1, " 0  125  16062  32000 "},
        {"uchar plain", [](const char* p) { return make_matrix<unsigned char>(1, 2, {0, 255}).savePGM(p, false); }, 2, 1, " 16000  16255 "},
        {"int range 9 keeps rounding", [](const char* p) { return make_matrix<int>(1, 2, {0, 9}).savePGM(p, true); }, 2, 1, " 0  31999 "},
        {"int full range no overflow", [](const char* p) { Matrix<int> m(1, 2); m.data[0] = INT_MIN; m.data[1] = INT_MAX; return m.savePGM(p, true); }, 2, 1, " 0  32000 "},
        {"short within range", [](const char* p) { return make_matrix<short>(1, 2, {-16000, 16000}).savePGM(p, false); }, 2, 1, " 0  32000 "},
        {"short clamped", [](const char* p) { return make_matrix<short>(1, 2, {20000, -20000}).savePGM(p, false); }, 2, 1, " 32000  0 "},
        {"ushort clamped", [](const char* p) { return make_matrix<unsigned short>(1, 2, {100, 20000}).savePGM(p, false); }, 2, 1, " 16100  32000 "},
        {"float constant image", [](const char* p) { Matrix<float> m(2, 2); m = 5; return m.savePGM(p, true); }, 2, 2, " 0  0  0  0 "},
        {"double constant image", [](const char* p) { Matrix<double> m(1, 3); m = -2; return m.savePGM(p, true); }, 3, 1, " 0  0  0 "},
    };
    for (const PgmCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath path(std::string(c.name) + ".pgm");
        ASSERT_TRUE(c.write(path.c_str()));
        // Each sample has a space on both sides, hence the double spaces between neighbours.
        EXPECT_EQ(read_file(path.str()), pgm_header(path, c.cols, c.rows) + c.samples);
    }
}

// Values keep six significant digits, even for integers: 999999 is written in full but 1234567
// becomes 1.23457e+06. Each row ends with a space and a newline. A matrix with no rows still
// succeeds and leaves an empty file.
TEST(MatrixDump, TextDumpUsesGeneralNotationPerRow) {
    run_dump_cases(
        {
            {"double", [](const char* p) { return make_matrix<double>(2, 2, {1.5, -2, 1234567, 999999}).saveText(p); }, "1.5 -2 \n1.23457e+06 999999 \n"},
            {"float third", [](const char* p) { return make_matrix<float>(1, 1, {1.0 / 3}).saveText(p); }, "0.333333 \n"},
            {"int", [](const char* p) { return make_matrix<int>(1, 2, {1234567, -3}).saveText(p); }, "1.23457e+06 -3 \n"},
            {"uchar", [](const char* p) { return make_matrix<unsigned char>(2, 1, {255, 0}).saveText(p); }, "255 \n0 \n"},
            {"short", [](const char* p) { return make_matrix<short>(1, 1, {-32768}).saveText(p); }, "-32768 \n"},
            {"ushort", [](const char* p) { return make_matrix<unsigned short>(1, 1, {65535}).saveText(p); }, "65535 \n"},
            {"no rows", [](const char* p) { return Matrix<double>(0, 3).saveText(p); }, ""},
        });
}

// 1.0f has the bit pattern 0x3F800000, so its bytes are 00 00 80 3F. 16777217 is 2^24 + 1, which
// float cannot hold; it rounds to 16777216, or 0x4B800000.
TEST(MatrixDump, Float32DumpIsLittleEndian) {
    run_dump_cases(
        {
            {"float one", [](const char* p) { return make_matrix<float>(1, 1, {1}).saveFloat32(p); }, bytes({0x00, 0x00, 0x80, 0x3F})},
            {"double rounded", [](const char* p) { return make_matrix<double>(1, 2, {-2, 0.5}).saveFloat32(p); }, bytes({0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F})},
            {"uchar 200", [](const char* p) { return make_matrix<unsigned char>(1, 1, {200}).saveFloat32(p); }, bytes({0x00, 0x00, 0x48, 0x43})},
            {"int rounds to float", [](const char* p) { return make_matrix<int>(1, 1, {16777217}).saveFloat32(p); }, bytes({0x00, 0x00, 0x80, 0x4B})},
            {"short", [](const char* p) { return make_matrix<short>(1, 1, {-1}).saveFloat32(p); }, bytes({0x00, 0x00, 0x80, 0xBF})},
            {"ushort", [](const char* p) { return make_matrix<unsigned short>(1, 1, {65535}).saveFloat32(p); }, bytes({0x00, 0xFF, 0x7F, 0x47})},
        });
}

// Halves go upward: 1.5 becomes 2 and -32768.5 becomes -32768, bytes 80 00. Integers beyond 16
// bits keep their low half, so 70000 = 0x11170 is stored as 11 70. An unsigned 65535 gives the
// same bytes as -1.
TEST(MatrixDump, Int16DumpRoundsHalfUpAndIsBigEndian) {
    run_dump_cases(
        {
            {"double 1.5 and -1", [](const char* p) { return make_matrix<double>(1, 2, {1.5, -1}).saveInt16(p); }, bytes({0x00, 0x02, 0xFF, 0xFF})},
            {"double -32768.5 and huge", [](const char* p) { return make_matrix<double>(1, 2, {-32768.5, 1e300}).saveInt16(p); }, bytes({0x80, 0x00, 0x00, 0x00})},
            {"float 2.4", [](const char* p) { return make_matrix<float>(1, 1, {2.4}).saveInt16(p); }, bytes({0x00, 0x02})},
            {"uchar 200", [](const char* p) { return make_matrix<unsigned char>(1, 1, {200}).saveInt16(p); }, bytes({0x00, 0xC8})},
            {"int -1 and 70000", [](const char* p) { return make_matrix<int>(1, 2, {-1, 70000}).saveInt16(p); }, bytes({0xFF, 0xFF, 0x11, 0x70})},
            {"short -2", [](const char* p) { return make_matrix<short>(1, 1, {-2}).saveInt16(p); }, bytes({0xFF, 0xFE})},
            {"ushort 1000 and 65535", [](const char* p) { return make_matrix<unsigned short>(1, 2, {1000, 65535}).saveInt16(p); }, bytes({0x03, 0xE8, 0xFF, 0xFF})},
        });
}

template <typename T>
class MatrixDumpFailures : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixDumpFailures, MatrixElementTypes, ElementTypeName);

TYPED_TEST(MatrixDumpFailures, UnwritableFileOrMissingBlockReturnsFalse) {
    using T = TypeParam;
    // This matrix has its elements, so the path alone can cause the failures below.
    const Matrix<T> m(2, 2);
    // Opening a file for writing does not create missing directories.
    const char* unwritable = "/nonexistent-directory/matrix.out";
    EXPECT_FALSE(m.savePGM(unwritable, true));
    EXPECT_FALSE(m.saveText(unwritable));
    EXPECT_FALSE(m.saveFloat32(unwritable));
    EXPECT_FALSE(m.saveInt16(unwritable));

    // Here the path is writable but the default-constructed matrix has no element block. Unlike
    // the 0 x 3 matrix in the text cases, it must be refused.
    const Matrix<T> none;
    TempPath path("none.out");
    EXPECT_FALSE(none.savePGM(path.c_str(), false));
    EXPECT_FALSE(none.saveText(path.c_str()));
    EXPECT_FALSE(none.saveFloat32(path.c_str()));
    EXPECT_FALSE(none.saveInt16(path.c_str()));
    // The file must not even exist, so each dump has to check for the block before it opens the
    // path.
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}
