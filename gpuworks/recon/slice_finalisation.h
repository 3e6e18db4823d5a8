#pragma once

// The slice finalisation is reconData::finalizeSlice (reconData.h); this is
// its angle step, which tests also call alone.

// The slice angle (degrees) moved by the angle defect step delta: by +-0.02
// when |double(delta)| >= 0.02, else by delta, then held within
// [angleStart / 2, 1.5 angleStop].
double nudgedSliceAngle(double angle, float delta, int angleStart, int angleStop);
