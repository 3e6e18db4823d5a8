#pragma once

#include <string>
#include <vector>

#include "atlas_layout.h"
#include "delaunay.h"
#include "vectors.h"

// The file set of a textured OBJ: the atlas as a JPEG, a material file whose
// diffuse map it is, and the mesh. Each file is written under its path; the
// OBJ names the material file and the material file the atlas by the
// references given (the writers give the base names, so that the set opens
// from whatever directory it lies in).
struct TexturedObjNames {
    std::string atlas;
    std::string material;
    std::string mesh;
    std::string materialReference;  // after "mtllib"
    std::string atlasReference;     // after "map_Kd"
};

// Writes the set of a painted layout (AtlasOutcome::Painted), in the order
// atlas (quality 100), material file, mesh, each created or truncated.
// The mesh holds, group by group, a copy of each vertex the group's
// triangles use, in ascending input order, with its texel (tx, ty) of that
// group as the texture coordinate u = (tx + 0.5) / W, v = ((W - 1 - ty) in
// float + 0.5) / W, then the faces of the groups in group order as
// "f a/a b/b c/c " with 1-based indices; a vertex that no triangle uses is
// not written. Numbers in the stream's default text (number_text.h). A file
// that cannot be written throws a text naming it; the files before it stay.
void writeTexturedObjFiles(const AtlasLayout& layout, const std::vector<Point3f>& vertices,
                           const std::vector<TriangleIndex>& triangles,
                           const TexturedObjNames& names);

// The image of a painted layout as a JPEG of quality 100 under `name`; a
// file that cannot be written throws a text naming it.
void writeAtlasJpeg(const AtlasLayout& layout, const std::string& name);

// The base name of a path: what follows its last '/'.
std::string base_name(const std::string& path);
