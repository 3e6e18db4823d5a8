#pragma once

// The image filters the steps share: Sobel derivatives and separable
// correlation, the Canny edge detector, box mean, maximum and sum filters,
// and the structure-tensor corner response.

#include "box_filters.h"
#include "canny.h"
#include "corner_response.h"
#include "sobel.h"
