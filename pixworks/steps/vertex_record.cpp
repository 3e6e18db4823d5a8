/*
 * Stores a frame's corners, and optionally its edges, as arrays in an item. Old members are
 * removed first, then each array is declared at its final size and filled row by row. The empty
 * form runs the same code with no rows.
 */
#include "vertex_record.h"

#include <cstring>

#include "cArray.h"
#include "psv.h"

namespace {

constexpr int kAttributeBytes = 56;
static_assert(sizeof(CornerRecord) - 2 * sizeof(float) == kAttributeBytes,
              "attributes are record bytes 8 to 63");

// Declares `name` as an array of the given shape and returns the member's own array.
cArray& declared(psv& item, const char* name, eType type, int dx, int dy) {
    item.declare(name, cArray(type, dx, dy, 1), true);
    return item[name].rCa();
}

void remove_record(psv& item) {
    item.remove("vert", false);
    item.remove("vertAttr", false);
    item.remove("verti", false);
}

}  // namespace

// Entries of refs index corners unchecked, so each must be in range; a repeated entry gets a row
// of its own.
void write_vertex_record(psv& item, const std::vector<CornerRecord>& corners,
                         const std::vector<int32_t>& refs, const std::vector<IndexPair>* edges) {
    remove_record(item);
    const int n = static_cast<int>(refs.size());
    cArray& vert = declared(item, "vert", Float, 3, n);
    for (int k = 0; k < n; ++k) {
        float* row = reinterpret_cast<float*>(vert.getOffset(0, k, 0));
        row[0] = corners[refs[k]].x();
        row[1] = corners[refs[k]].y();
        row[2] = 0.0f;
    }
    cArray& attr = declared(item, "vertAttr", Char, kAttributeBytes, n);
    for (int k = 0; k < n; ++k)
        std::memcpy(attr.getOffset(0, k, 0), &corners[refs[k]].v[2], kAttributeBytes);
    // Null leaves the item without "verti", while an empty list still declares it with M = 0.
    if (edges == nullptr) return;
    const int m = static_cast<int>(edges->size());
    cArray& verti = declared(item, "verti", Int, 2, m);
    for (int j = 0; j < m; ++j) {
        int32_t* row = reinterpret_cast<int32_t*>(verti.getOffset(0, j, 0));
        // Indices count rows, not corners: with refs 7, 3 the edge (0, 1) joins corners 7 and 3.
        row[0] = (*edges)[j].first;
        row[1] = (*edges)[j].second;
    }
}

void write_empty_vertex_record(psv& item, bool withEdges) {
    static const std::vector<CornerRecord> none;
    static const std::vector<int32_t> noRefs;
    static const std::vector<IndexPair> noEdges;
    write_vertex_record(item, none, noRefs, withEdges ? &noEdges : nullptr);
}
