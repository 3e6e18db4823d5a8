#pragma once

// Fast arc tangent of y / x in radians, within 0.072 of atan2 and in
// [-pi, pi]; single precision throughout. atan2(0, 0) gives pi / 2, and
// x not a number is treated as negative.
inline float fastAtan2(float y, float x) {
    const float s = y < 0.0f ? -1.0f : 1.0f;
    const float a = y * s + 1e-10f;
    if (x >= 0.0f) return (1.0f - (x - a) / (a + x)) * 0.7853982f * s;
    return (2.3561945f - ((a + x) / (a - x)) * 0.7853982f) * s;
}
