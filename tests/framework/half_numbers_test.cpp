// Half numbers convert to float through the Imath headers alone (no library
// table) and print through float: both must give what the Imath library gives,
// for every one of the 65536 bit patterns (NaNs and subnormals included).
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "varitype.h"

// The library's conversion table, which the headers leave undeclared here.
extern "C" const imath_half_uif_t* imath_half_to_float_table;

namespace {

std::string text_of_value(const varitype& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

TEST(HalfNumbers, EveryBitPatternConvertsAndPrintsAsTheImathLibraryDoes) {
    int wrongValues = 0, wrongTexts = 0;
    varitype value(Half);
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        half h;
        h.setBits(static_cast<uint16_t>(bits));
        const float ours = h;
        const uint32_t library = imath_half_to_float_table[bits].i;
        if (std::memcmp(&ours, &library, sizeof ours) != 0 && wrongValues++ < 5)
            ADD_FAILURE() << "bits " << bits << ": " << ours;
        value.getv<half>() = h;
        std::ostringstream imath;
        imath << h;
        if (text_of_value(value) != imath.str() && wrongTexts++ < 5)
            ADD_FAILURE() << "bits " << bits << ": [" << text_of_value(value) << "] against ["
                          << imath.str() << "]";
    }
    EXPECT_EQ(wrongValues, 0);
    EXPECT_EQ(wrongTexts, 0);
}

}  // namespace
