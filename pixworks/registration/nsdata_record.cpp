/*
 * Builds a fresh struct from the frame's size, file name and point list, then puts it in place of
 * the item's old "nsdata". The points are split by field: one integer array per integer field, and
 * float arrays holding one column of values per point.
 */
#include "nsdata_record.h"

#include <cstring>

#include "cArray.h"
#include "cNameSpace.h"
#include "psv.h"

namespace {

cArray intColumn(const std::vector<NsPointEntry>& points, int32_t NsPointEntry::*field) {
    const int n = static_cast<int>(points.size());
    cArray column(Int, n, 1, 1);
    auto* values = reinterpret_cast<int32_t*>(column.getOffset(0, 0, 0));
    for (int i = 0; i < n; ++i) values[i] = points[i].*field;
    return column;
}

}  // namespace

void putNsData(psv& item, const NsDataFrame& frame, const std::vector<NsPointEntry>& points) {
    if (item.type() != Struct) throw "MustBe pnt ";
    psv record;
    record.init(Struct);
    cNameSpace& members = record.rNs();
    members.declare("W", static_cast<int>(frame.width), true);
    members.declare("H", static_cast<int>(frame.height), true);
    members.declare("filename3", frame.fileName, true);
    const int n = static_cast<int>(points.size());
    // With no points the record keeps only W, H and filename3, so a reader cannot count on the
    // arrays being there.
    if (n > 0) {
        members.declare("btouch", intColumn(points, &NsPointEntry::btouch), true);
        members.declare("hash", intColumn(points, &NsPointEntry::hash), true);
        members.declare("mask", intColumn(points, &NsPointEntry::mask), true);
        cArray coord(Float, 2, n, 1);
        auto* xy = reinterpret_cast<float*>(coord.getOffset(0, 0, 0));
        for (int i = 0; i < n; ++i) {
            xy[2 * i] = points[i].x;
            xy[2 * i + 1] = points[i].y;
        }
        members.declare("coord", coord, true);
        if (frame.withAttr) {
            cArray attr(Float, 12, n, 1);
            // Copies the whole attr member by its own size, which has to match the 12 floats of
            // one column.
            for (int i = 0; i < n; ++i) std::memcpy(attr.getOffset(0, i, 0), points[i].attr, sizeof(points[i].attr));
            members.declare("attr", attr, true);
        }
    }
    item.remove("nsdata", false);
    item.declare("nsdata", members, true);
}
