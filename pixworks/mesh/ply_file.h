#pragma once

#include <string>
#include <vector>

#include "delaunay.h"
#include "vectors.h"

// ASCII PLY files of a coloured mesh or point cloud, written under `name`
// (created or truncated) and closed before the call returns. Header lines
// end in a line feed; every body line is its values, each followed by one
// blank, then a line feed. Coordinates are written as ply_coordinate() in
// the stream's default text (number_text.h), colour channels as
// ply_channel(), indices and counts in decimal. A file that cannot be
// opened or written throws a text naming it (output_file.h).

// A mesh: "element vertex N" with float x, y, z, then "element face T" with
// the vertex_index list and the face's uchar red, green, blue. Triangle t
// has colour colours[t] (x red, y green, z blue); the lists are not checked.
void writePlyMesh(const std::vector<Point3f>& vertices, const std::vector<TriangleIndex>& triangles,
                  const std::vector<Point3f>& colours, const std::string& name);

// A point cloud: one vertex element with x, y, z and red, green, blue;
// point i has colour colours[i].
void writePlyPoints(const std::vector<Point3f>& points, const std::vector<Point3f>& colours,
                    const std::string& name);

// The value written for coordinate c: t * 0.0001 in double, where t is the
// integer c * 10000 computed in float and truncated toward zero. t is held
// in a double, exact at every magnitude, so no conversion leaves its range.
double ply_coordinate(float c);

// A colour channel truncated toward zero; values beyond the int range are
// taken as its ends, NaN as 0.
int ply_channel(float channel);
