#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The display mapping of 16-bit grey frames: scale = 1 / window (in double,
// rounded to float; 1 when window is 0), t = float(s - 32768 - level) * scale,
// d = (t + 0.5) * 65535 in double, truncated towards zero and limited to 0 to
// 65535. Sample 32768 + level shows mid-grey; `window` sample steps span the
// whole range.
uint16_t mapped_grey(uint16_t sample, int window, int level);

// The mapping of one window and level for whole frames. setup makes the
// table of every sample's value; apply then looks each sample up, or, on a
// processor with AVX2 and FMA, computes y = s * slope + intercept in float
// for 16 samples at a time when setup has found that this short form gives
// the table's value for every sample (it does for the default window and
// level and for every power-of-two window). One thread.
class GreyMapping {
public:
    // Makes the table of window and level (nothing when it is that already).
    void setup(int window, int level);
    // out[i] = mapped_grey(in[i]) for i < count.
    void apply(const uint16_t* in, uint16_t* out, size_t count) const;

private:
    std::vector<uint16_t> table;
    int window = 0;
    int level = 0;
    bool shortFormExact = false;
};
