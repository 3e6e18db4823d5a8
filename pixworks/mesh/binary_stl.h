#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delaunay.h"
#include "vectors.h"

// One facet as the writer holds it: the normal, the three corners and the
// colour word. In memory the struct measures 52 bytes (two bytes of padding
// after the word); in the file each record is 50 bytes, written field by
// field, little-endian.
struct STLEntry {
    float normal[3];
    float corners[3][3];
    uint16_t attribute;
};

// Writes a binary STL file under `name` (created or truncated): the 80-byte
// header "Norvex binary STL" and zeros, the triangle count, then one record
// per triangle in list order. A facet's normal is the mean of its corners'
// vertex normals, and a vertex normal the mean of the face normals
// (p0 - p1) x (p1 - p2) of its triangles, neither scaled to unit length (a
// vertex of no triangle has (0, 0, 0)). The colour word is
// ((R + 32) * 32 + G) * 32 + B of the channels divided by 8, each channel
// first limited to 0 to 255. Prints the in-memory size of STLEntry and the
// largest and smallest colour word before its low 16 bits are taken
// (" imax", " imin"; 0 and 1000000 without triangles) as trace lines.
// Triangle t has colour colours[t]; indices must lie within the vertex list
// (the mesh item reader checks them). A file that cannot be opened or
// written throws a text naming it.
void writeBinarySTL(const std::vector<Point3f>& vertices,
                    const std::vector<TriangleIndex>& triangles,
                    const std::vector<Point3f>& colours, const std::string& name);

// The colour word before its low 16 bits are taken.
int32_t stl_colour_word(const Point3f& colour);
