#include "cfillk.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "ConsoleLine.h"
#include "luma_matrix.h"

namespace {

constexpr int kCentres = CpuKMeans::kCentres;
constexpr float kSpatialWeight = 0.03f;
constexpr float kFarthest = 1000000.0f;

struct Centres {
    float x[kCentres];
    float y[kCentres];
    float v[kCentres];
};

// The nearest-centre search of one iteration. Distances are those of the
// plain loop over all centres, bit for bit, and so is the choice (the lowest
// index among the smallest distances below 1000000, else centre 0); only
// centres that cannot come closer are left out. Candidates are visited by
// luma away from the pixel's: a distance is never below its luma term
// (cv - u)^2 nor its row term 0.03 (cy - y)^2, as adding or scaling a
// non-negative float never gives less, so a side of the luma order ends at
// the first centre whose luma term exceeds the best distance found.
class NearestCentre {
public:
    explicit NearestCentre(const Centres& c) : c(c) {
        for (int j = 0; j < kCentres; ++j) order[j] = j;
        std::stable_sort(order, order + kCentres, [&c](int a, int b) { return c.v[a] < c.v[b]; });
        for (int k = 0; k < kCentres; ++k) sortedV[k] = c.v[order[k]];
    }

    // The row terms of row y.
    void startRow(float y) {
        for (int j = 0; j < kCentres; ++j) {
            const float dy = c.y[j] - y;
            dy2[j] = dy * dy;
            rowBound[j] = kSpatialWeight * dy2[j];
        }
    }

    int of(float x, float u) const {
        float best = kFarthest;
        int chosen = 0;
        bool found = false;
        auto consider = [&](int j, float dv) {
            if (rowBound[j] > best) return;
            const float dx = c.x[j] - x;
            const float distance = kSpatialWeight * (dx * dx + dy2[j]) + dv * dv;
            if (distance < best || (found && distance == best && j < chosen)) {
                best = distance;
                chosen = j;
                found = true;
            }
        };
        const int start = int(std::lower_bound(sortedV, sortedV + kCentres, u) - sortedV);
        int up = start, down = start - 1;
        bool upOpen = up < kCentres, downOpen = down >= 0;
        while (upOpen || downOpen) {
            const float dvUp = upOpen ? sortedV[up] - u : 0.0f;
            const float dvDown = downOpen ? sortedV[down] - u : 0.0f;
            const bool takeUp = upOpen && (!downOpen || dvUp * dvUp <= dvDown * dvDown);
            const float dv = takeUp ? dvUp : dvDown;
            if (dv * dv > best) {
                if (takeUp) {
                    upOpen = false;
                } else {
                    downOpen = false;
                }
                continue;
            }
            if (takeUp) {
                consider(order[up], dv);
                upOpen = ++up < kCentres;
            } else {
                consider(order[down], dv);
                downOpen = --down >= 0;
            }
        }
        return found ? chosen : 0;
    }

private:
    const Centres& c;
    int order[kCentres];
    float sortedV[kCentres];
    float dy2[kCentres];
    float rowBound[kCentres];
};

}  // namespace

CpuKMeans::CpuKMeans() : FillStep<CPUBase>("cfillk") {}

const char* CpuKMeans::className() { return "CpuKMeans"; }

void CpuKMeans::readKeys(const psv& header) { keys.read(header); }

void CpuKMeans::remakeResources() { image.resize(dataY, dataX); }

void CpuKMeans::processFrame(psv&, cArray& pixels) {
    read_low_passed_luma(pixels, image, keys.lp0);
    std::ostringstream text;
    posterise(image, text);
    ConsoleLine() << text.str();
    write_luma(image, pixels);
}

void CpuKMeans::posterise(Matrix<float>& image, std::ostream& log) {
    const int rows = image.rows, cols = image.cols;
    Centres centres;
    for (int j = 0; j < kCentres; ++j) {
        centres.x[j] = static_cast<float>(cols / 2);
        centres.y[j] = static_cast<float>(rows / 2);
        centres.v[j] = static_cast<float>(2.0 * (j + 0.5));
    }
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        log << std::setw(15) << iteration << " k\n";
        Centres sums = {};
        int counts[kCentres] = {};
        NearestCentre nearest(centres);
        for (int y = 0; y < rows; ++y) {
            nearest.startRow(static_cast<float>(y));
            const float* row = image.data + static_cast<size_t>(y) * cols;
            for (int x = 0; x < cols; ++x) {
                const int j = nearest.of(static_cast<float>(x), row[x]);
                sums.x[j] += static_cast<float>(x);
                sums.y[j] += static_cast<float>(y);
                sums.v[j] += row[x];
                ++counts[j];
            }
        }
        for (int j = 0; j < kCentres; ++j) {
            const float f = counts[j] != 0 ? 1.0f / static_cast<float>(counts[j]) : 1.0f;
            centres.x[j] = sums.x[j] * f;
            centres.y[j] = sums.y[j] * f;
            centres.v[j] = sums.v[j] * f;
            log << std::setw(8) << static_cast<double>(centres.v[j]);
        }
    }
    NearestCentre nearest(centres);
    for (int y = 0; y < rows; ++y) {
        nearest.startRow(static_cast<float>(y));
        float* row = image.data + static_cast<size_t>(y) * cols;
        for (int x = 0; x < cols; ++x)
            row[x] = centres.v[nearest.of(static_cast<float>(x), row[x])];
    }
}
