/*
 * Turns the stable regions of a frame into small crosses in a float map, taller for more stable
 * regions. The samples are clamped to bytes and run through one MSER detector, then inverted into
 * the same buffer and run again. Both passes share the region vector, which the detector empties
 * on each call, and draw into the same map, so their order decides which marks survive.
 */
#include "mser_feature_map.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <vector>

#include "ConsoleLine.h"
#include "mser.h"

const MserMapParameters cornerStepMserMap{1, 9.0f, 1024.0f, 0.0, 0.2, 0.33};
const MserMapParameters edgeFeatureMserMap{1, 4.0f, 0.0f, 0.1, 0.7, 0.33};

namespace {

void markRegions(const std::vector<MSER::Region>& regions, int width, int height,
                 Matrix<float>& map) {
    for (const MSER::Region& region : regions) {
        const int cx = static_cast<int>(region.moments_[0] / region.area_);
        const int cy = static_cast<int>(region.moments_[1] / region.area_);
        // Keeps the whole cross inside the map: with width 10, cx may be 3 to 7.
        if (!(2 < cx && cx < width - 2 && 2 < cy && cy < height - 2)) continue;
        // The 0.1 keeps variation 0 finite, at v = 12; variation 0.4 gives 4. Marks are assigned,
        // not added, so a later region's arm can lower an earlier peak.
        const float v = static_cast<float>(1.0 / (region.variation_ + 0.1)) + 2.0f;
        const float half = v * 0.5f;
        map(cx, cy) = v;
        map(cx, cy + 1) = half;
        map(cx, cy - 1) = half;
        map(cx + 1, cy) = half;
        map(cx - 1, cy) = half;
    }
}

void detectAndMark(MSER& mser, const std::vector<uint8_t>& bytes, int width, int height,
                   std::vector<MSER::Region>& regions, Matrix<float>& map) {
    mser(bytes.data(), width, height, regions);
    ConsoleLine() << std::setw(15) << regions.size() << " regions.size()\n";
    markRegions(regions, width, height, map);
}

uint8_t clampToByte(int value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); }

}  // namespace

void mserFeatureMap(const Matrix<short>& image, Matrix<float>& map,
                    const MserMapParameters& parameters) {
    const int width = image.cols;
    const int height = image.rows;
    if (image.data == nullptr || width < 1 || height < 1) throw "mserFeatureMap: empty image";
    const int n = width * height;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(n));
    if (!map.resize(height, width)) throw "mserFeatureMap: out of memory";

    const float pixels = static_cast<float>(n);
    // The detector's constructor throws unless minArea < maxArea, so edgeFeatureMserMap (4 pixels,
    // fraction 0.1) needs a frame of more than 40 pixels.
    const double minArea = parameters.minAreaPixels / pixels;
    const double maxArea = parameters.maxAreaPixels > 0.0f
                               ? std::min(1.0, double(parameters.maxAreaPixels / pixels))
                               : parameters.maxAreaFraction;
    MSER mser(parameters.delta, minArea, maxArea, parameters.maxVariation, parameters.minDiversity,
              true);
    std::vector<MSER::Region> regions;

    for (int i = 0; i < n; ++i) bytes[i] = clampToByte(image.data[i]);
    detectAndMark(mser, bytes, width, height, regions, map);
    // Samples beyond the byte range saturate here too: 300 becomes 0 and -20 becomes 255.
    for (int i = 0; i < n; ++i) bytes[i] = clampToByte(255 - image.data[i]);
    detectAndMark(mser, bytes, width, height, regions, map);
}
