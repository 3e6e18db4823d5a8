#pragma once

#include "Matrix.h"

// Offset codes of b against a (float images of one size): for each pixel
// (y, x) at least 7 from every border, out(y, x) := 10 * (dx + 7) for the
// shift (dy, dx) in -7..7 x -7..7 whose squared difference
// (a(y, x) - b(y + dy, x + dx))^2, smoothed 20 times by a 3 x 3 mean (zero
// elsewhere), is smallest below 100000; scanned dy first, then dx, the
// first of equal values kept (70, no offset, when none is below). The rest
// of out stays as it was; images of 14 rows or columns or fewer get no
// codes. Throws when b or out differ from a in size.
void horizontalShiftMap(const Matrix<float>& a, const Matrix<float>& b, Matrix<float>& out);
