#pragma once

#include <vector>

#include "Matrix.h"
#include "RegFrame.h"

class psv;

// The corner lists of a frame's item, checked before anything uses them:
// "vert" Float (3, N, 1) with finite x and y, "vertAttr" Char (56, N, 1) of
// the same N (both required), "verti" Int (2, M, 1) when present. A missing
// one throws "[%s] not found"; a bad type or shape throws a text naming the
// key and the rule broken.
struct CornerLists {
    std::vector<RegVertex> vertices;
    std::vector<int32_t> pairs;  // M pairs (a, b), flat
};
CornerLists readCornerLists(const psv& item);

// The item's "transform" when it is a Float array of 9 elements (row-major
// 3 x 3); the 3 x 3 identity otherwise.
Matrix<float> readFrameTransform(const psv& item);
