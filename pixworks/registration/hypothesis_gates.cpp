#include "hypothesis_gates.h"

#include <cmath>

namespace {

constexpr double kMaxRotation = 0.5235987755982988;  // pi / 6
constexpr double kMinScale = 0.5555555555555556;     // 1 / 1.8
constexpr double kMaxScale = 1.8;

}  // namespace

bool passesHypothesisGates(const Matrix<float>& h) { return passesHypothesisGates(h.data); }

bool passesHypothesisGates(const float* e) {
    const float angle = std::atan((e[3] - e[1]) / (e[4] + e[0]));
    if (!(std::fabs(double(angle)) < kMaxRotation)) return false;
    const float scale = e[0] * e[4] - e[3] * e[1];
    return double(scale) > kMinScale && double(scale) < kMaxScale;
}
