/*
 * Sizes the depth search from the GPU memory budget and reads the keys that shape it.
 * depthCandidates is plain arithmetic and its texture count does not depend on depthFact, so
 * projectDepthGPU can call it first with 0 to size the sweep and again with the real key to get
 * the step.
 */
#include "depth_candidates.h"

#include <algorithm>
#include <sstream>

#include "err.h"
#include "psv.h"
#include "recon_context.h"
#include "recon_keys.h"

namespace {

constexpr int kDefaultBudgetMB = 512;
constexpr int kMostCandidates = 100;
// 48 % of a megabyte in bytes.
constexpr double kCandidateShare = 503316.48;

}  // namespace

DepthCandidates depthCandidates(int budgetMB, int W, int H, float depthFact) {
    DepthCandidates c;
    const double fitting = budgetMB * kCandidateShare / (static_cast<double>(W) * H * 4.0);
    // The clamp keeps the cast to int defined for a negative or huge budget. For example, 512 MB
    // at 1920 x 1080 gives 31.07, cut to 28, so N = 28 and T = 7.
    c.numTextures = static_cast<int>(std::max(0.0, std::min(fitting, 1e9))) / 4 * 4;
    c.N = std::min(c.numTextures, kMostCandidates);
    c.T = c.N / 4;
    c.delta = c.N > 0 ? depthFact / static_cast<float>(c.N) : 0.0f;
    c.X = c.N * 0.3333333333333333;
    return c;
}

int gpuBudgetMB() {
    psv value;
    if (!reconParams().find("gpuMemorySizeMB", value) || value.type() != Int)
        return kDefaultBudgetMB;
    return value.rInt();
}

DepthKeys readDepthKeys() {
    const psv& block = projectionBlock();
    DepthKeys keys;
    keys.deprWidth = intKey(block, "deprWidth");
    keys.noiseThresh = floatKey(block, "noiseThresh");
    keys.deprFact = floatKey(block, "deprFact");
    keys.depthFact = floatKey(block, "depthFact");
    if (keys.deprWidth < 1) {
        err("%s", ("[deprWidth] is " + std::to_string(keys.deprWidth) + ", it must be at least 1")
                      .c_str());
    }
    // Written as a negated comparison so that NaN is refused too.
    if (!(keys.deprFact > 0.0f)) {
        std::ostringstream text;
        text << "[deprFact] is " << keys.deprFact << ", it must be above 0";
        err("%s", text.str().c_str());
    }
    return keys;
}
