#pragma once

#include <cstdint>

#include "Matrix.h"

// The marking of ccanny2c: `marks` (rows x cols of `image`, row-major)
// becomes 0 everywhere except kMarkedPixel (256) at each pixel two or more
// rows and columns inside the image whose value exceeds the mid-range of its
// 13-pixel diamond by more than 2: value > (max + min) * 0.5 + 2.0 in double
// precision (equality does not mark). The two outermost rows and columns
// stay unmarked, as the chain tracer needs.
void markLocalPeaks(const Matrix<float>& image, int32_t* marks);
