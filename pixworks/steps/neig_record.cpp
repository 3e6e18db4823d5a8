/*
 * Translates between items and the window's point lists: readIncomingRecord turns a record's
 * parallel arrays into points, and putOutgoingRecord lays emitted points out as such arrays again.
 * Failed checks on an incoming record end in refuse, which throws, so the code after a check can
 * index the arrays without testing again.
 */
#include "neig_record.h"

#include <cmath>

#include "FrameShape.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "psv.h"

namespace {

// A missing "btouch" gives "cneig: [nsdata.btouch] not found". The text is passed as an argument
// to "%s", so a percent sign in it is not taken as a format.
[[noreturn]] void refuse(const char* member, const std::string& rule) {
    err("%s", (std::string("cneig: [nsdata.") + member + "] " + rule).c_str());
}

const cArray& arrayOf(const psv& record, const char* member) {
    psv value;
    if (!record.find(member, value)) refuse(member, "not found");
    if (value.type() != Array) refuse(member, "is not an array");
    return value.rCa();
}

// An Int array of n x 1 x 1 (n taken from "btouch" when negative).
const int32_t* intColumn(const psv& record, const char* member, int& n) {
    const cArray& a = arrayOf(record, member);
    // The first column read fixes n for the later ones: after a "btouch" of 5 elements, a "hash"
    // of 4 is refused below.
    if (n < 0) n = a.dx;
    if (a.type != Int || a.dx != n || a.dy != 1 || a.dz != 1)
        refuse(member, "of " + array_shape(a) + " must be " + std::to_string(n) + " x 1 x 1 Int");
    return reinterpret_cast<const int32_t*>(a.data);
}

std::string fileNameOf(const psv& record) {
    // The first name present decides: a "filename4" that is not a String is refused, without
    // falling back to "filename3".
    for (const char* member : {"filename4", "filename3"}) {
        psv value;
        if (!record.find(member, value)) continue;
        if (value.type() != String) refuse(member, "is not a String");
        return value.rString();
    }
    refuse("filename3", "not found");
}

// The member pointer selects the field to copy, so one function builds the "btouch", "hash" and
// "mask" columns.
cArray intArray(const std::vector<NeigPoint>& points, int32_t NeigPoint::*field) {
    cArray column(Int, static_cast<int>(points.size()), 1, 1);
    int32_t* values = reinterpret_cast<int32_t*>(column.data);
    for (size_t i = 0; i < points.size(); ++i) values[i] = points[i].*field;
    return column;
}

}  // namespace

bool carriesPointRecord(const psv& item) {
    psv record;
    return item.type() == Struct && item.find("nsdata", record) && record.type() == Struct && record.isFound("btouch");
}

void readIncomingRecord(const psv& record, IncomingRecord& in) {
    in.fileName = fileNameOf(record);
    int n = -1;
    const int32_t* btouch = intColumn(record, "btouch", n);
    const int32_t* hash = intColumn(record, "hash", n);
    const int32_t* mask = intColumn(record, "mask", n);
    const cArray& coord = arrayOf(record, "coord");
    if (coord.type != Float || coord.dx != 2 || coord.dy != n || coord.dz != 1)
        refuse("coord", "of " + array_shape(coord) + " must be 2 x " + std::to_string(n) + " x 1 Float");
    const float* xy = reinterpret_cast<const float*>(coord.data);
    in.points.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Positions are interleaved: point 3 has its x at index 6 and its y at index 7.
        const float x = xy[2 * i], y = xy[2 * i + 1];
        // NeigWindow::ingest uses the hash as an index into hashToHandle without a check of its
        // own, so the range test has to happen here.
        if (hash[i] < 0 || hash[i] >= NeigWindow::kHandles || !std::isfinite(x) || !std::isfinite(y)) {
            ++in.skipped;
            continue;
        }
        in.points.push_back(IncomingPoint{x, y, hash[i], btouch[i], mask[i]});
    }
}

void putOutgoingRecord(psv& item, int width, int height, const NeigWindow::Emitted& frame) {
    psv record;
    record.init(Struct);
    record.declare("W", width, true);
    record.declare("H", height, true);
    record.declare("filename3", frame.fileName, true);
    const std::vector<NeigPoint>& points = frame.points;
    // Without points the four arrays are left out rather than declared empty, so
    // carriesPointRecord is false for the resulting item.
    if (!points.empty()) {
        record.declare("btouch", intArray(points, &NeigPoint::btouch), true);
        // The outgoing "hash" is the window's handle for the track, not the hash the point came in
        // with. After a join, points that arrived under two hashes can share one handle.
        record.declare("hash", intArray(points, &NeigPoint::handle), true);
        record.declare("mask", intArray(points, &NeigPoint::mask), true);
        cArray coord(Float, 2, static_cast<int>(points.size()), 1);
        float* xy = reinterpret_cast<float*>(coord.data);
        for (size_t i = 0; i < points.size(); ++i) {
            xy[2 * i] = points[i].x;
            xy[2 * i + 1] = points[i].y;
        }
        record.declare("coord", coord, true);
    }
    // Clears the way for declare, which refuses a present member. An item that is not a Struct
    // skips this and gets its error from declare.
    if (item.type() == Struct) item.remove("nsdata", false);
    item.declare("nsdata", record.rNs(), true);
}
