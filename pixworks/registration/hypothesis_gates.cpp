#include "hypothesis_gates.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "filter_support.h"

namespace {

constexpr double kMaxRotation = 0.5235987755982988;  // pi / 6
constexpr double kMinScale = 0.5555555555555556;     // 1 / 1.8
constexpr double kMaxScale = 1.8;

// Whether atan(tangent), in float, lies below 30 degrees in magnitude. Away
// from tan 30 = 0.577 the answer is plain without the arc tangent (its
// values at 0.5 and 0.6 miss the bound by far more than its error).
bool rotationPasses(float tangent) {
    const float magnitude = std::fabs(tangent);
    if (magnitude <= 0.5f) return true;
    if (magnitude >= 0.6f) return false;
    return std::fabs(double(std::atan(tangent))) < kMaxRotation;
}

// kGateLanes floats or 32-bit integers, one hypothesis per lane.
typedef float GateLanes __attribute__((vector_size(kGateLanes * sizeof(float))));
typedef int32_t GateBits __attribute__((vector_size(kGateLanes * sizeof(int32_t))));

// Where the tangent alone decides (magnitude at most 0.5 passes, at least
// 0.6 fails), then the arc tangent lane by lane for the rest; the scale
// compared in double lane by lane (its float is exact there).
[[gnu::always_inline]] inline unsigned passingLanes(const float (*h)[kGateLanes]) {
    GateLanes e[5];
    for (int k = 0; k < 5; ++k) std::memcpy(&e[k], h[k], sizeof e[k]);
    const GateLanes tangent = (e[3] - e[1]) / (e[4] + e[0]);
    const GateLanes magnitude = (GateLanes)((GateBits)tangent & 0x7FFFFFFF);
    const GateBits plain = magnitude <= 0.5f, outside = magnitude >= 0.6f;
    const GateLanes scale = e[0] * e[4] - e[3] * e[1];
    unsigned passes = 0;
    for (int lane = 0; lane < kGateLanes; ++lane) {
        if (outside[lane]) continue;
        if (!plain[lane] && !rotationPasses(tangent[lane])) continue;
        const double s = double(scale[lane]);
        if (s > kMinScale && s < kMaxScale) passes |= 1u << lane;
    }
    return passes;
}

}  // namespace

bool passesHypothesisGates(const Matrix<float>& h) { return passesHypothesisGates(h.data); }

bool passesHypothesisGates(const float* e) {
    if (!rotationPasses((e[3] - e[1]) / (e[4] + e[0]))) return false;
    const float scale = e[0] * e[4] - e[3] * e[1];
    return double(scale) > kMinScale && double(scale) < kMaxScale;
}

FILTER_AVX2_DISPATCH_RETURNING(unsigned, lanesPassingHypothesisGates,
                               (const float (*h)[kGateLanes]), (h), passingLanes)
