#pragma once

#include <cstdint>
#include <vector>

#include "vectors.h"
#include "vertex_edges.h"

// Keeps the matches that agree with a neighbour: for every edge (a, b) of the
// current frame whose both ends are matched, the motions P[a] - Q[match[a]]
// and P[b] - Q[match[b]] (3D, P current, Q previous vertices) that differ by
// less than 20.0 in length give each end one vote (an edge a = b gives two).
// After all votes a match without a vote becomes -1. Returns the number of
// matches kept. matches holds one entry per current vertex, each -1 or an
// index of `previous`; edges index `current`.
int keepMatchesAlongEdges(const std::vector<Point3f>& current, const std::vector<Point3f>& previous,
                          const std::vector<VertexEdge>& edges, std::vector<int32_t>& matches);
