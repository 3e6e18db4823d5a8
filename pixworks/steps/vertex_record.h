#pragma once

#include <cstdint>
#include <vector>

#include "corner_record.h"
#include "neighbour_pairs.h"

class psv;

// The vertex record of a frame, three members of its item:
//   "vert"     Float (3, N, 1): x, y, 0 of each corner (frame pixels);
//   "vertAttr" Char (56, N, 1): bytes 8 to 63 of each corner's CornerRecord,
//              fourteen little-endian floats, row k beside row k of "vert";
//   "verti"    Int (2, M, 1): edges (a, b), indices of rows of "vert".
// Members the item already carries are replaced together: all three are
// removed first, so an item never mixes records of two runs.

// Writes the record of corners[refs[k]], k = 0 .. N - 1; "verti" from
// `edges` unless it is null.
void write_vertex_record(psv& item, const std::vector<CornerRecord>& corners,
                         const std::vector<int32_t>& refs, const std::vector<IndexPair>* edges);

// The record of a frame without corners: N = M = 0.
void write_empty_vertex_record(psv& item, bool withEdges);
