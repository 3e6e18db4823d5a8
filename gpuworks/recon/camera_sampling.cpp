/*
 * Thins large camera groups to fixed sixteenths of their length and keeps small ones whole.
 */
#include "camera_sampling.h"

namespace {

constexpr int kSixteenths = 16;

}  // namespace

std::vector<SampledCamera> sampleCameras(const std::vector<std::vector<Matrix<double>>>& groups,
                                         int limit) {
    std::vector<SampledCamera> picked;
    const int G = static_cast<int>(groups.size());
    for (int i = 0; i < G; ++i) {
        const int n = static_cast<int>(groups[static_cast<size_t>(i)].size());
        if (n <= limit) {
            for (int k = 0; k < n; ++k) picked.push_back({i, k});
            continue;
        }
        const int first = i == 0 ? 0 : 6;
        const int last = i == G - 1 ? kSixteenths - 1 : 10;
        // A middle group of 32 gives j = 6 to 10, hence positions 12, 14, 16, 18 and 20. The long
        // long product cannot overflow for an int n.
        for (int j = first; j <= last; ++j)
            picked.push_back({i, static_cast<int>(static_cast<long long>(j) * n / kSixteenths)});
    }
    return picked;
}
