#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "delaunay.h"
#include "vectors.h"

// OpenFlight databases of a coloured triangle mesh (openflight_records.h)
// and the colour palette they colour the faces through: 1024 colours, each
// used at 128 intensities. Triangle colours are sorted into bins by their
// chroma (cB, cR: independent of brightness) within a chroma range; the
// brightest colour of a bin is its palette colour, and each triangle gets
// the intensity that scales that colour down to its own brightness.

// Chroma and brightness of one colour.
struct FltChroma {
    float cB = 0;
    float cR = 0;
    float value = 0;  // the largest channel / 255
};

// The chroma range that bins are placed in. A new range is empty (minimum 1,
// maximum 0); widen() takes a chroma in.
struct FltChromaRange {
    float minCb = 1.0f, maxCb = 0.0f, minCr = 1.0f, maxCr = 0.0f;
    void widen(float cB, float cR);
};

// One triangle's colour in the palette.
struct FltPaletteEntry {
    int32_t r = 0, g = 0, b = 0;  // the triangle colour, rounded
    int32_t ind = 0;              // the triangle's position in the lists
    float value = 0;              // brightness (FltChroma::value)
    float cR = 0, cB = 0;         // chroma
    int32_t palEntryInd = 0;      // its bin, 0 to 1023
    int32_t intensity = 0;        // 0 to 127: its value relative to the bin's front entry
};

// Entries of one export, one per triangle, and 1024 bins of entry positions;
// each bin's front entry is its brightest, the earliest among equals.
struct FltPaletteBuilder {
    std::vector<FltPaletteEntry> entries;
    std::array<std::deque<int>, 1024> bins;
};

// Chroma of an integer colour, in float: the largest channel m (ties go to
// red, then green) gives value m / 255 and, for red, cB = g / r and
// cR = (b / r) * 0.2708; for green cB = r / g, cR = (b / g + 1) * 0.302; for
// blue cB = r / b, cR = (g / b + 2) * 0.33333334. Black gives all zero.
FltChroma rgbToChroma(int r, int g, int b);

// Fills `entry` from an integer colour and widens `range` by its chroma.
void initPaletteEntry(FltPaletteEntry& entry, int r, int g, int b, int ind, FltChromaRange& range);

// Places entry `i` in its bin: crPos * 32 + cbPos, each position
// trunc((c - min) / (max - min) * 31) within `range` (0 for an empty
// range). A position outside 0 to 31 (only from channels that are negative
// or huge) prints a diagnostic line and is clamped. The entry goes to the
// front of a non-empty bin when it is strictly brighter than the front
// entry, otherwise to the back.
void binPaletteEntry(FltPaletteBuilder& builder, int i, const FltChromaRange& range);

// One entry per colour (channels rounded: trunc(c + 0.5), taken within the
// int range), each widening `range`; then every entry binned within the
// widened range, and the intensities: 127 for each bin's front entry,
// trunc(value * 127 * (1 / front value) + 0.5) in float for the others (0
// when the front is black). `builder` must be new.
void buildColorPalette(FltPaletteBuilder& builder, const std::vector<Point3d>& colours,
                       FltChromaRange& range);

// The same within the process-wide range, which lasts for the life of the
// process: every export widens it and bins within all that earlier exports
// saw. Its lock is held while the palette is built, so two stages may export
// at once.
void buildColorPalette(FltPaletteBuilder& builder, const std::vector<Point3d>& colours);

// A copy of the process-wide range.
FltChromaRange processChromaRange();

// The float lists of a mesh item as the writer's doubles.
std::vector<Point3d> as_doubles(const std::vector<Point3f>& points);

// The most vertices a database holds: its vertex palette's length, 40 per
// vertex and 8, is an int32.
constexpr size_t kMaxOpenFlightVertices = (size_t{INT32_MAX} - 8) / 40;

// Writes the database under `name` (created or truncated): header, colour
// palette, vertex palette with one vertex record per vertex (the position
// as it is), push, group "g0", push, group "g1", push, object "o0", push,
// then per triangle a face (its number, its colour, its entry's intensity
// and bin), push, its vertex list and pop, and four pops; 4708 + 40 N +
// 104 T bytes. Triangle t has colour colours[t]; indices must lie within the
// vertex list (the mesh item reader checks them). More vertices than
// kMaxOpenFlightVertices are refused before the file is opened; a file that
// cannot be opened or written throws a text naming it.
void writeOpenFlight(const std::vector<Point3d>& vertices,
                     const std::vector<TriangleIndex>& triangles,
                     const std::vector<Point3d>& colours, const std::string& name);
