#include "hypothesis_gates.h"

#include <cmath>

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

}  // namespace

bool passesHypothesisGates(const Matrix<float>& h) { return passesHypothesisGates(h.data); }

bool passesHypothesisGates(const float* e) {
    if (!rotationPasses((e[3] - e[1]) / (e[4] + e[0]))) return false;
    const float scale = e[0] * e[4] - e[3] * e[1];
    return double(scale) > kMinScale && double(scale) < kMaxScale;
}
