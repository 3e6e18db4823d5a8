#pragma once

// Colour conversion of the diagnostics: in = (saturation s, hue h in [0, 1),
// value v), out = (red, green, blue). s = 0 gives (v, v, v); a hue of 1 or
// more (or NaN) gives (v, (1 - s) v, (1 - s) v); otherwise the sextant
// int(6 h) chooses the usual formula, and a hue of -1/6 or less leaves out
// unchanged. Returns 0. Pure; any thread.
int hsvToRgb(const float in[3], float out[3]);
