/*
 * Turns the values and size members collected by the grammar into a typed array member of the
 * innermost open struct. The shape is checked first, then every value is converted, and only then
 * is the member declared and filled, so a bad shape or value throws before a half-made array can
 * appear in the scope. The collected input is consumed last.
 */
#include "DeclareArray.h"

#include <cstring>
#include <vector>

#include <Imath/half.h>

#include "TextParser.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "config_failure.h"
#include "size_members.h"
#include "stored_value.h"
#include "varitype.h"

namespace {

std::string count_text(int64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

[[noreturn]] void fail_too_large(const std::string& name, int64_t elements) {
    fail_config(name, "an array of " + count_text(elements, "element") + " is larger than the limit of " +
                          std::to_string(kMaxConfigArrayElements));
}

// The dimensions the declaration ends up with, checked against the values.
DeclaredSize checked_shape(const std::string& name, DeclaredSize size, int64_t valueCount) {
    // The product is formed in 64 bits: y = z = 65536 gives 4294967296, which a 32-bit int cannot
    // hold.
    const int64_t rowSize = int64_t{size.y} * size.z;
    // Bounding the row first also keeps the later product with x within 64 bits.
    if (rowSize > kMaxConfigArrayElements) fail_too_large(name, rowSize);
    if (size.x == -1) {
        // With y = 3 and z = 2 a row has 6 elements, so 12 values give x = 2, while 13 leave a
        // remainder of 1 and are refused. No values give x = 0.
        if (valueCount % rowSize != 0) {
            fail_config(name, count_text(valueCount, "value") + " do not fill whole rows of " +
                                  count_text(rowSize, "element"));
        }
        size.x = static_cast<int>(valueCount / rowSize);
    }
    const int64_t elements = rowSize * size.x;
    if (elements > kMaxConfigArrayElements) fail_too_large(name, elements);
    // Only a surplus is an error; fewer values than elements are accepted.
    if (valueCount > elements) {
        fail_config(name, count_text(valueCount, "value") + " for an array of " +
                              count_text(elements, "element"));
    }
    return size;
}

}  // namespace

template <class T>
void DeclareArray(const std::string& name) {
    ParseState& state = This->state();
    psv& scope = state.scopes.current();
    const std::vector<double>& values = state.values;
    const DeclaredSize size = checked_shape(name, read_size_members(scope), static_cast<int64_t>(values.size()));

    std::vector<T> elements;
    elements.reserve(values.size());
    for (double value : values) elements.push_back(stored_value<T>(value, name));

    scope.rNs().declare(name.c_str(), cArray(), true);
    cArray& array = scope[name].rCa();
    // Must precede the copy, which writes into the storage sized here and covers only the elements
    // that have a value.
    array.reinit(type_code_of<T>::value, size.x, size.y, size.z);
    std::memcpy(array.data, elements.data(), elements.size() * sizeof(T));

    // Reached only on success; after a throw the values stay until ParseState::reset() empties
    // them.
    state.values.clear();
    erase_size_members(scope);
}

// The template body is visible only in this source file, so callers elsewhere can link just the
// element types instantiated here.
template void DeclareArray<char>(const std::string&);
template void DeclareArray<unsigned char>(const std::string&);
template void DeclareArray<short>(const std::string&);
template void DeclareArray<unsigned short>(const std::string&);
template void DeclareArray<int>(const std::string&);
template void DeclareArray<unsigned int>(const std::string&);
template void DeclareArray<half>(const std::string&);
template void DeclareArray<float>(const std::string&);
template void DeclareArray<double>(const std::string&);
