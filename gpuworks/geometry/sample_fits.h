#pragma once

#include <vector>

// Least-squares polynomials in the sample position t_i = i / N (N samples,
// t in [0, 1)) through the normal equations; out receives the coefficients
// in ascending order of power as floats, and they are also printed under the
// caption "res" in the layout of printMatrix. No samples give zeros. A
// singular normal matrix is not detected. No state; any thread.
void fitCubicSamples(const std::vector<float>& samples, float out[4]);
void fitQuadraticSamples(const std::vector<float>& samples, float out[3]);
