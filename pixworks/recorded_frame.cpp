/*
 * Checks that a recorded frame has the type and dimensions of the texture, words the difference,
 * and moves the pixels by exchanging pointers.
 */
#include "recorded_frame.h"

#include <utility>

#include "cArray.h"
#include "cNameSpace.h"
#include "invariant.h"

namespace {

std::string shape_of(const cArray& array) {
    // The type may come from a damaged record, so it is checked before it indexes the name table.
    const char* type = is_valid_type(array.type) ? cNameSpace::typeName[array.type] : "invalid";
    return std::to_string(array.dx) + " x " + std::to_string(array.dy) + " x " +
           std::to_string(array.dz) + " " + type;
}

bool same_shape(const cArray& a, const cArray& b) {
    return a.type == b.type && a.dx == b.dx && a.dy == b.dy && a.dz == b.dz;
}

}  // namespace

std::string frame_mismatch(const char* step, const cArray& data, const cArray& texture) {
    if (same_shape(data, texture)) return "";
    return std::string(step) + ": recorded [data] of " + shape_of(data) +
           " elements does not fit the stream's " + shape_of(texture) + " frames";
}

void move_frame(cArray& data, cArray& texture) {
    PIX_INVARIANT(same_shape(data, texture));
    // Only the block pointers change places; type and dimensions stay, which is correct only
    // because both shapes are equal.
    std::swap(data.data, texture.data);
}
