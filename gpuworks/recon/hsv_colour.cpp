/*
 * Converts one colour by picking a sixth of the hue circle and blending between v and the lowest
 * channel p. The input is copied to locals first, so in and out may be the same array.
 */
#include "hsv_colour.h"

int hsvToRgb(const float in[3], float out[3]) {
    const float s = in[0], h = in[1], v = in[2];
    auto set = [out](float r, float g, float b) {
        out[0] = r;
        out[1] = g;
        out[2] = b;
    };
    if (s == 0.0f) {
        set(v, v, v);
        return 0;
    }
    const float p = (1 - s) * v;
    if (!(h < 1.0f)) {
        set(v, p, p);
        return 0;
    }
    const float h6 = h * 6;
    // Also keeps large negative hues from the cast to int, which is undefined out of range.
    if (h6 <= -1.0f) return 0;
    const int i = static_cast<int>(h6);
    const float f = h6 - i;
    // For s = 1, h = 0.5, v = 1: i = 3, f = 0, p = 0 and q = 1, giving (0, 1, 1).
    const float q = (1 - f * s) * v;
    const float t = ((f - 1) * s + 1) * v;
    switch (i) {
        case 0:
            set(v, t, p);
            break;
        case 1:
            set(q, v, p);
            break;
        case 2:
            set(p, v, t);
            break;
        case 3:
            set(p, q, v);
            break;
        case 4:
            set(t, p, v);
            break;
        case 5:
            set(v, p, q);
            break;
        default:
            break;
    }
    return 0;
}
