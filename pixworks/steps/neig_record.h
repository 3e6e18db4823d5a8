#pragma once

#include <string>
#include <vector>

#include "neig_window.h"

class psv;

// The "nsdata" records as "cneig" reads and writes them.

// An incoming record's points and the name of its frame ("filename4" when
// present, else "filename3").
struct IncomingRecord {
    std::string fileName;
    std::vector<IncomingPoint> points;
    int skipped = 0;  // points with a hash outside 0 .. 99999 or a position not finite
};

// True when the item carries an "nsdata" struct with "btouch": a record that
// moves the window.
bool carriesPointRecord(const psv& item);

// Reads the record into `in` (empty before): first the file name (a String),
// then, after checking the whole record, the points: "btouch", "hash" and
// "mask" Int arrays of n x 1 x 1, "coord" a Float array of 2 x n x 1. A
// record that breaks a rule throws a text naming the member and the rule and
// leaves `in` with no points, its file name kept when that was readable; a
// point with a bad hash or position is skipped and counted.
void readIncomingRecord(const psv& record, IncomingRecord& in);

// Replaces the item's "nsdata" by "W", "H", "filename3" and, for points,
// "btouch", "hash", "mask" (Int n x 1 x 1) and "coord" (Float 2 x n x 1), in
// the order given. "MustBe pnt " for an item without a struct.
void putOutgoingRecord(psv& item, int width, int height, const NeigWindow::Emitted& frame);
