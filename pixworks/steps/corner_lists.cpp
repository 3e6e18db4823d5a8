/*
 * Reads a frame's corner lists and its transform out of an item. The two treat bad input
 * differently: readCornerLists throws on a missing or misshapen array, while readFrameTransform
 * falls back to the identity.
 */
#include "corner_lists.h"

#include <cmath>
#include <cstring>

#include "cArray.h"
#include "err.h"
#include "psv.h"
#include "transform_compose.h"

namespace {

constexpr int kAttrBytes = 56;

// The item's array `key` of element `type`, `width` x N x 1.
const cArray& recordArray(const psv& item, const char* key, eType type, int width) {
    const psv& value = item[key];
    if (value.type() != Array) err("c2rege5: [%s] is not an array", key);
    const cArray& array = value.rCa();
    if (array.type != type || array.dx != width || array.dz != 1 || array.dy < 0) {
        err("c2rege5: [%s] has the wrong element type or shape", key);
    }
    return array;
}

}  // namespace

CornerLists readCornerLists(const psv& item) {
    const cArray& vert = recordArray(item, "vert", Float, 3);
    const cArray& attr = recordArray(item, "vertAttr", Char, kAttrBytes);
    // Equal counts let the loop below use one index for both arrays.
    if (attr.dy != vert.dy) throw "c2rege5: [vertAttr] does not hold one record per [vert] triple";
    CornerLists lists;
    lists.vertices.resize(vert.dy);
    for (int i = 0; i < vert.dy; ++i) {
        RegVertex& v = lists.vertices[i];
        const auto* xyz = reinterpret_cast<const float*>(vert.getOffset(0, i, 0));
        // Only x and y must be finite; z is copied unchecked.
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1])) throw "c2rege5: [vert] holds a position that is not finite";
        v.x = xyz[0];
        v.y = xyz[1];
        v.z = xyz[2];
        const uint8_t* record = attr.getOffset(0, i, 0);
        std::memcpy(v.attrHead, record, sizeof(v.attrHead));
        // The bytes after attrHead continue the same record, so both sizes together must stay
        // within kAttrBytes.
        std::memcpy(v.attr, record + sizeof(v.attrHead), sizeof(v.attr));
    }
    if (item.isFound("verti")) {
        const cArray& pairs = recordArray(item, "verti", Int, 2);
        const auto* first = reinterpret_cast<const int32_t*>(pairs.getOffset(0, 0, 0));
        // Widened before doubling so that a large M cannot overflow int; M = 0 gives an empty
        // list.
        lists.pairs.assign(first, first + 2 * static_cast<size_t>(pairs.dy));
    }
    return lists;
}

Matrix<float> readFrameTransform(const psv& item) {
    psv value;
    if (item.find("transform", value) && value.type() == Array) {
        const cArray& array = value.rCa();
        // Only the element count matters, so 3 x 3 x 1 and 9 x 1 x 1 both pass; the product is
        // taken in 64 bits to avoid overflow.
        if (array.type == Float && int64_t{array.dx} * array.dy * array.dz == 9) {
            return Matrix<float>(3, 3, reinterpret_cast<const float*>(array.data));
        }
    }
    return identityMatrixF(3);
}
