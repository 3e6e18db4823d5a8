#pragma once

#include <vector>

#include "delaunay.h"
#include "vectors.h"

// The textured OBJ export of gobj: the atlas of the mesh (atlas_layout.h,
// gobj's rules, 2048 x 2048 texels) and its file set in the working
// directory: the atlas "n_00_tex.jpg", the material file "t_tex.mtl" and the
// mesh "t_tri.obj" (textured_obj_files.h), then two debug files: "tTri.ply",
// the input mesh as ASCII PLY (every vertex, the faces group by group,
// coloured by the direction class of each triangle), and "tTri.jpg", the
// atlas again.
//
// Prints the rotation of each direction applied to the direction (six lines
// of three numbers in width 12), then as trace lines the last group number
// of the flood fill (" currentGroup"), the group count before and after
// compaction (" groups.size()"), the counts of groups of 0 to 9 triangles
// (" rCnt[n]"), the first patch diagonal (" len[0].first") and the side
// (" tlen"); after each packing attempt in which a patch found no place the
// returned width (" rect.z") and the next attempt's side (" tlen"); once
// written the diagonals of the second to fifth patches (" len[n].first")
// and the counts of triangles by neighbour count (" rv[n]"), and at the end
// "indexing time N ms", the elapsed (steady clock) milliseconds. Nothing to
// paint, patches that do not fit and files that cannot be written are
// handled as by writeTexturedObj (textured_obj.h). Triangle t has colour
// colours[t]; indices must lie within the vertex list.
void writeTexturedMesh(const std::vector<TriangleIndex>& triangles,
                       const std::vector<Point3f>& vertices, const std::vector<Point3f>& colours);
