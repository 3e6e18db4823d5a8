#pragma once

#include <cstdint>

// A complex number as a pair of floats.
struct ComplexF {
    float re = 0.0f;
    float im = 0.0f;
};

// out := the discrete Fourier transform of the n = 2^log2n values of `in`
// (iterative radix 2, decimation in time, all in float): forward with
// exp(-2 pi i m k / n), inverse with exp(+2 pi i m k / n) and no 1 / n.
// The twiddle angle is accumulated in float stage by stage. out must not be
// in; in is not changed.
void fftRadix2(const ComplexF* in, ComplexF* out, int n, int log2n, bool forward);

// The cyclic shift s in 0..n - 1 that best aligns a with b: the index of
// the largest squared magnitude of the circular cross-correlation of a and b
// (sum over j of a[(j + s) mod n] b[j]) after the mean and the lowest
// harmonic of their product spectrum are removed; ties keep the lowest s.
// When a is b moved d bins towards higher indices the result is d. n must be
// a power of two from 2 on; any other n, constant or all-zero input gives 0.
int32_t bestCircularShift(const float* a, const float* b, int n);
