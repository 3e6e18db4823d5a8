/*
 * Finds the cyclic shift between two float signals through their spectra instead of trying every
 * shift directly. Both are transformed, one spectrum is multiplied by the conjugate of the other,
 * the lowest bins are cleared, and the inverse transform gives a value per shift whose largest
 * magnitude wins. The inverse stays unscaled, since a common factor does not move the peak.
 */
#include "circular_shift.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Mirrors the low `bits` bits: with 3 bits, 1 becomes 4 and 3 becomes 6.
int reversedBits(int i, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

ComplexF times(ComplexF a, ComplexF b) {
    return ComplexF{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

void fftRadix2(const ComplexF* in, ComplexF* out, int n, int log2n, bool forward) {
    for (int i = 0; i < n; ++i) out[reversedBits(i, log2n)] = in[i];
    for (int s = 1; s <= log2n; ++s) {
        const int half = 1 << (s - 1);
        const int span = 2 * half;
        float theta = 0.0f;
        for (int j = 0; j < half; ++j) {
            const ComplexF w{std::cos(theta), forward ? std::sin(theta) : std::sin(-theta)};
            // Stepped after w is formed, so j = 0 has the factor 1.
            theta -= 6.2831855f / static_cast<float>(span);
            for (int k = j; k < n; k += span) {
                const ComplexF t = times(w, out[k + half]);
                const ComplexF u = out[k];
                out[k + half] = ComplexF{u.re - t.re, u.im - t.im};
                out[k] = ComplexF{u.re + t.re, u.im + t.im};
            }
        }
    }
}

int32_t bestCircularShift(const float* a, const float* b, int n) {
    if (n < 2 || !isPowerOfTwo(n)) return 0;
    std::vector<ComplexF> A(n), FA(n), B(n), FB(n);
    for (int i = 0; i < n; ++i) {
        A[i].re = a[i];
        B[i].re = b[i];
    }
    // The added half keeps the truncation from falling one short: 8 gives log2(8.5), about 3.09,
    // hence 3.
    const int log2n =
        static_cast<int>(std::log2(static_cast<float>(static_cast<double>(n) + 0.5)));
    fftRadix2(A.data(), FA.data(), n, log2n, true);
    fftRadix2(B.data(), FB.data(), n, log2n, true);
    for (int k = 0; k < n; ++k) {
        const ComplexF fa = FA[k];
        const ComplexF fb = FB[k];
        FA[k] = ComplexF{fa.re * fb.re + fa.im * fb.im, fb.re * fa.im - fb.im * fa.re};
    }
    // The lowest harmonic sits in bins 1 and n - 1. For n = 2 this clears the whole spectrum, so
    // the result is 0.
    FA[0] = FA[1] = FA[n - 1] = ComplexF{};
    fftRadix2(FA.data(), A.data(), n, log2n, false);
    int32_t bestIndex = 0;
    float best = std::max(0.0f, A[0].re * A[0].re + A[0].im * A[0].im);
    for (int s = 1; s < n; ++s) {
        const float m = A[s].re * A[s].re + A[s].im * A[s].im;
        if (m > best) {
            best = m;
            bestIndex = s;
        }
    }
    return bestIndex;
}
