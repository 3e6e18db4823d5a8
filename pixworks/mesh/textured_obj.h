#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delaunay.h"
#include "vectors.h"

// The textured OBJ export of cply: the atlas of the mesh (atlas_layout.h,
// cply's rules, side x side texels) and its file set under the export name
// S: the atlas "S.jpg", the material file "S.mtl" and the mesh S itself
// (textured_obj_files.h), which name each other by their base names.
//
// Prints the figures of the atlas as trace lines: the group count after the
// flood fill and after compaction (" groups.size()"), the root of the summed
// patch areas and the side estimate (" tlen"); per packing attempt the first
// patch diagonal (" len[0].first") and the attempt's side (" tlen"), and
// after a failed one the request and the returned width (" iW", " iH",
// " rect.z"); at the end "indexing time N ms", the elapsed (steady clock)
// milliseconds. A mesh without triangles, or whose patches are all points,
// writes nothing and says so in one line. Patches that do not fit even at
// their smallest throw a text with the patch count; a file that cannot be
// written throws a text naming it. Triangle t has colour colours[t]; indices
// must lie within the vertex list (the mesh item reader checks them); side
// at least 8.
void writeTexturedObj(const std::vector<Point3f>& vertices,
                      const std::vector<TriangleIndex>& triangles,
                      const std::vector<Point3f>& colours, const std::string& name, int32_t side);
