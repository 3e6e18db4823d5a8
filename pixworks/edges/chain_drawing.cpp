/*
 * Paints traced runs into a 16-bit frame through a bounds-checked row-major index, marking each
 * run's ends after its points so that the marks stay on top.
 */
#include "chain_drawing.h"

#include "invariant.h"

namespace {

int64_t sampleIndex(const ChainPoint& p, int width, int height) {
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    INVARIANT(x >= 0 && x < width && y >= 0 && y < height);
    return int64_t{y} * width + x;
}

}  // namespace

void drawChainRuns(const ChainRuns& runs, uint16_t* samples, int width, int height) {
    const int64_t count = int64_t{width} * height;
    for (const ChainPoints& run : runs) {
        if (run.empty()) continue;
        for (const ChainPoint& p : run) samples[sampleIndex(p, width, height)] = 0x00FF;
        for (const ChainPoint* end : {&run.front(), &run.back()}) {
            // In a 3 x 3 frame the last index, 8, is even, so its pair would be 8 and 9 and fails
            // the check below.
            const int64_t pair = sampleIndex(*end, width, height) & ~int64_t{1};
            INVARIANT(pair + 1 < count);
            samples[pair] = 0xFFFF;
            samples[pair + 1] = 0xFFFF;
        }
    }
}
