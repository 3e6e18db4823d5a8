#pragma once

#include <cstdint>

// The 16 circle positions {dx, dy} in order: straight below the centre
// (dy = +3) first, turning through +x.
constexpr int32_t kFastCircle[16][2] = {{0, 3},  {1, 3},  {2, 2},  {3, 1},   {3, 0},   {3, -1},
                                        {2, -2}, {1, -3}, {0, -3}, {-1, -3}, {-2, -2}, {-3, -1},
                                        {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}};
