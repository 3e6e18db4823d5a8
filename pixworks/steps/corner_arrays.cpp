/*
 * Turns the three corner arrays of an item into a CornerArrays. readCornerArrays first settles
 * whether all three members are present, then checks type and shape, and only then copies
 * vertices, descriptors and edges. Any check that fails ends in refuse, which throws a text with
 * the array's shape.
 */
#include "corner_arrays.h"

#include <cstring>
#include <string>

#include "FrameShape.h"
#include "cArray.h"
#include "err.h"
#include "psv.h"

namespace {

// A record is 8 + 12 * 4 = 56 bytes with its head, 48 without.
constexpr int kHeadBytes = 8;
constexpr int kDescriptorBytes = CornerFeature::kDescriptorSize * sizeof(float);

[[noreturn]] void refuse(const char* member, const cArray& array, const char* rule) {
    err("%s", (std::string("corners: [") + member + "] of " + array_shape(array) + " " + rule).c_str());
}

// Checks only what the float and int members share, element type and a depth of 1; the caller
// checks dx.
const cArray& arrayMember(const psv& item, const char* member, eType type, const char* rule) {
    const cArray& array = item[member].rCa();
    if (array.type != type || array.dz != 1) refuse(member, array, rule);
    return array;
}

}  // namespace

bool readCornerArrays(const psv& item, CornerArrays& corners) {
    // Presence comes before any type check, so an item lacking one member returns false even if
    // another is malformed.
    for (const char* member : {"vert", "verti", "vertAttr"}) {
        if (!item.isFound(member)) return false;
    }
    for (const char* member : {"vert", "verti", "vertAttr"}) {
        if (item[member].type() != Array) err("%s", (std::string("corners: [") + member + "] is not an array").c_str());
    }
    const cArray& vert = arrayMember(item, "vert", Float, "must be Float 3 x N x 1");
    if (vert.dx != 3) refuse("vert", vert, "must be Float 3 x N x 1");
    const cArray& verti = arrayMember(item, "verti", Int, "must be Int 2 x M x 1 or 3 x M x 1");
    if (verti.dx != 2 && verti.dx != 3) refuse("verti", verti, "must be Int 2 x M x 1 or 3 x M x 1");
    const cArray& attr = item["vertAttr"].rCa();
    if (element_size(attr.type) != 1 || attr.dz != 1 || (attr.dx != kHeadBytes + kDescriptorBytes && attr.dx != kDescriptorBytes))
        refuse("vertAttr", attr, "must hold 56- or 48-byte records");
    const int n = vert.dy;
    if (attr.dy < n) refuse("vertAttr", attr, ("holds fewer records than the " + std::to_string(n) + " vertices").c_str());

    // Filled locally and moved out at the end, so a throw on the way leaves the caller's `corners`
    // as it was.
    CornerArrays read;
    const float* xyz = reinterpret_cast<const float*>(vert.data);
    // 56 - 48 = 8 skips the head bytes; a 48-byte record gives 0.
    const int descriptorOffset = attr.dx - kDescriptorBytes;
    read.vertices.resize(n);
    read.features.resize(n);
    for (int i = 0; i < n; ++i) {
        read.vertices[i] = Point3f{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        CornerFeature& f = read.features[i];
        f.x = xyz[3 * i];
        f.y = xyz[3 * i + 1];
        std::memcpy(f.descriptor, attr.getOffset(descriptorOffset, i, 0), kDescriptorBytes);
    }
    read.indexEntries = verti.dy;
    const int32_t* indices = reinterpret_cast<const int32_t*>(verti.data);
    read.edges = verti.dx == 2 ? edgesOfPairs(indices, verti.dy, n) : edgesOfTriangles(indices, verti.dy, n);
    corners = std::move(read);
    return true;
}
