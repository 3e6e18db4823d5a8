/*
 * Instantiates the vector templates for float and double, so that all their members get compiled
 * here even without a caller.
 */
#include "vectors.h"

template class SmallVector<double, 2>;
template class SmallVector<float, 2>;
template class SmallVector<double, 3>;
template class SmallVector<float, 3>;
template class SmallVector<double, 4>;
template class SmallVector<float, 4>;
template class Vec2<double>;
template class Vec2<float>;
template class Vec3<double>;
template class Vec3<float>;
template class Vec4<double>;
template class Vec4<float>;
