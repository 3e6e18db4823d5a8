#include "stored_value.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <Imath/half.h>

#include "config_failure.h"

namespace {

[[noreturn]] void fail_range(double value, const std::string& name, const char* typeName) {
    fail_config(name, number_text(value) + " is out of range for " + typeName);
}

// Truncates toward zero to Wide; NaN and values whose truncation does not fit throw.
template <class Wide>
Wide truncated(double value, const std::string& name, const char* typeName) {
    // -2^(bits-1) and 2^(bits-1) are exact doubles; everything strictly between
    // -2^(bits-1) - 1 and 2^(bits-1) truncates into the range.
    const double limit = std::ldexp(1.0, std::numeric_limits<Wide>::digits);
    const double t = std::trunc(value);
    if (!(t >= -limit && t < limit)) fail_range(value, name, typeName);
    return static_cast<Wide>(t);
}

}  // namespace

int truncated_int(double value, const std::string& name) { return truncated<int32_t>(value, name, "int"); }

template <>
int stored_value<int>(double value, const std::string& name) {
    return truncated_int(value, name);
}

template <>
short stored_value<short>(double value, const std::string& name) {
    return static_cast<short>(static_cast<uint16_t>(truncated<int32_t>(value, name, "short")));
}

template <>
char stored_value<char>(double value, const std::string& name) {
    return static_cast<char>(static_cast<uint8_t>(truncated<int32_t>(value, name, "char")));
}

template <>
unsigned int stored_value<unsigned int>(double value, const std::string& name) {
    return static_cast<uint32_t>(truncated<int64_t>(value, name, "unsigned int"));
}

template <>
unsigned short stored_value<unsigned short>(double value, const std::string& name) {
    return static_cast<uint16_t>(truncated<int32_t>(value, name, "unsigned short"));
}

template <>
unsigned char stored_value<unsigned char>(double value, const std::string& name) {
    return static_cast<uint8_t>(truncated<int32_t>(value, name, "unsigned char"));
}

template <>
float stored_value<float>(double value, const std::string& name) {
    // Beyond the largest float, round to nearest as IEEE does: up to half a unit
    // in the last place above it gives the largest float, farther the infinity.
    const double magnitude = std::fabs(value);
    if (std::isfinite(value) && magnitude > FLT_MAX) {
        const float rounded = magnitude < double{FLT_MAX} + std::ldexp(1.0, 103)
                                  ? FLT_MAX
                                  : std::numeric_limits<float>::infinity();
        return std::signbit(value) ? -rounded : rounded;
    }
    return static_cast<float>(value);
}

template <>
half stored_value<half>(double value, const std::string& name) {
    return half(stored_value<float>(value, name));
}

template <>
double stored_value<double>(double value, const std::string&) {
    return value;
}
