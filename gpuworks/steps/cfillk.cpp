#include "cfillk.h"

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

// The nearest centre of the pixel at column x of a row whose squared centre
// row distances are `dy2`, with image value u.
int nearest_centre(const Centres& c, const float* dy2, float x, float u) {
    float distance[kCentres];
    for (int j = 0; j < kCentres; ++j) {
        const float dx = c.x[j] - x;
        const float dv = c.v[j] - u;
        distance[j] = kSpatialWeight * (dx * dx + dy2[j]) + dv * dv;
    }
    float best = kFarthest;
    for (int j = 0; j < kCentres; ++j) best = distance[j] < best ? distance[j] : best;
    if (!(best < kFarthest)) return 0;
    int j = 0;
    while (distance[j] != best) ++j;
    return j;
}

void row_distances(const Centres& c, float y, float* dy2) {
    for (int j = 0; j < kCentres; ++j) {
        const float dy = c.y[j] - y;
        dy2[j] = dy * dy;
    }
}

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
    float dy2[kCentres];
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        log << std::setw(15) << iteration << " k\n";
        Centres sums = {};
        int counts[kCentres] = {};
        for (int y = 0; y < rows; ++y) {
            row_distances(centres, static_cast<float>(y), dy2);
            const float* row = image.data + static_cast<size_t>(y) * cols;
            for (int x = 0; x < cols; ++x) {
                const int j = nearest_centre(centres, dy2, static_cast<float>(x), row[x]);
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
    for (int y = 0; y < rows; ++y) {
        row_distances(centres, static_cast<float>(y), dy2);
        float* row = image.data + static_cast<size_t>(y) * cols;
        for (int x = 0; x < cols; ++x)
            row[x] = centres.v[nearest_centre(centres, dy2, static_cast<float>(x), row[x])];
    }
}
