/*
 * Turns one frame of 16-bit samples into corner records. detect runs the stages in a fixed order:
 * samples to float image, box passes, gradients or pyramid, response map, candidate search,
 * records. Each stage reads what the previous one left in the member images, so the order cannot
 * change. The marks image serves twice: first as a 16-bit copy of the image for the score maps,
 * then as a map of candidate numbers.
 */
#include "corner_worker.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "box_filters.h"
#include "fast9.h"
#include "invariant.h"
#include "mser_feature_map.h"
#include "response_measures.h"
#include "segments.h"
#include "sobel.h"

namespace {

// A count of zero or less leaves m as it is, so lowPass1 needs no check in detect.
void boxPasses(Matrix<float>& m, int passes) {
    for (int i = 0; i < passes; ++i) lowPass(m, 3);
}

short toShort(float v) {
    // The box passes keep values within the 16-bit range; clamp what rounding adds.
    if (!(v > -32768.0f)) return -32768;
    return v >= 32767.0f ? 32767 : static_cast<short>(v);
}

}  // namespace

CornerWorker::CornerWorker(int width, int height, bool lowByteInput)
    : width(width), height(height), lowByteInput(lowByteInput) {
    INVARIANT(width > 0 && height > 0);
    image.resize(height, width);
    response.resize(height, width);
    gradX.resize(height, width);
    gradY.resize(height, width);
    responseMax.resize(height, width);
    marks.resize(height, width);
    if (!(image.isValid() && response.isValid() && gradX.isValid() && gradY.isValid() &&
          responseMax.isValid() && marks.isValid())) {
        throw "CornerWorker: the frame is too large for the corner images";
    }
    sizeCornerPyramid(width, height, levels, levelScale);
}

void CornerWorker::convert(const uint16_t* pixels) {
    const int n = width * height;
    float* out = image.data;
    if (lowByteInput) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<float>(pixels[i] & 255);
    } else {
        // Centres the sample on zero: 0 becomes -32768 and 65535 becomes 32767, which is just the
        // range toShort can hold.
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int>(pixels[i]) - 32768);
    }
}

void CornerWorker::makeGradients() {
    Sobel(image, gradX, 1, 0, 3);
    Sobel(image, gradY, 0, 1, 3);
}

void CornerWorker::computeResponse(float threshold, int cornerMode) {
    const int n = width * height;
    for (int i = 0; i < n; ++i) marks.data[i] = toShort(image.data[i]);
    // Removes the previous frame's response, so a pixel that a mode leaves unwritten reads as 0.
    response = 0.0f;
    switch (cornerMode) {
        case 0:
            // Only this mode uses the threshold while scoring, truncated to a whole number; for
            // the others it acts first in collectCandidates.
            fastScoreMap(marks.data, response.data, width, height, width,
                         static_cast<int32_t>(threshold));
            break;
        case 1:
            minEigenScoreMap(gradX, gradY, response);
            break;
        case 2:
            mserFeatureMap(marks, response);
            break;
        case 3:
            bandPassScoreMap(image, gradX, gradY, response);
            break;
        case 4:
            symmetryScoreMap(image, response);
            break;
        default:
            extractSegments(image, response);
            break;
    }
}

void CornerWorker::collectCandidates(float threshold, int border, int density) {
    candidates.clear();
    // A pixel is a local maximum when it equals the filtered copy. On a plateau of equal values
    // several neighbours can pass, each becoming a candidate.
    responseMax = response;
    maxFilter5(responseMax);
    const double floor = 0.3 * threshold;
    const int cx = width / 2, cy = height / 2;
    // The larger half-size sets the disc, so on a 640 x 480 frame the radius is 318: the middle
    // row is cut only near its ends, while row 0 (dy = -240) keeps columns within 208 of the
    // centre.
    const int radius = std::max(cx - 2, cy - 2);
    const float radius2 = static_cast<float>(radius) * static_cast<float>(radius);
    for (int r = border; r < height - border; ++r) {
        const float dy = static_cast<float>(r - cy);
        for (int c = border; c < width - border; ++c) {
            const float v = response.at(r, c);
            const float dx = static_cast<float>(c - cx);
            if (dx * dx + dy * dy<radius2&& static_cast<double>(v)> floor &&
                v == responseMax.at(r, c)) {
                candidates.push_back({v, static_cast<float>(c), static_cast<float>(r)});
            }
        }
    }
    const size_t limit = static_cast<size_t>(width) * static_cast<size_t>(density);
    if (candidates.size() <= limit) return;
    // No two candidates share a pixel, so these comparisons give a total order and the cut at the
    // limit is repeatable. The sorted order itself does not reach the records, because makeRecords
    // scans by pixel.
    std::sort(candidates.begin(), candidates.end(),
              [](const CornerCandidate& a, const CornerCandidate& b) {
                  if (a.score != b.score) return a.score > b.score;
                  if (a.x != b.x) return a.x > b.x;
                  return a.y > b.y;
              });
    candidates.resize(limit);
}

void CornerWorker::makeRecords(int border, int fastAttr) {
    marks = 0;
    // Numbers start at 1 because 0 means no candidate, and the largest must still fit a short.
    INVARIANT(candidates.size() <= 32767);
    for (size_t i = 0; i < candidates.size(); ++i) {
        marks.at(static_cast<int>(candidates[i].y), static_cast<int>(candidates[i].x)) =
            static_cast<short>(i + 1);
    }
    if (height <= 10 || width <= 10) return;
    // The gradient disc reaches 5 pixels each way, so candidates nearer the edge get no record. A
    // width of 11 leaves only column 5.
    for (int r = 5; r <= height - 6; ++r) {
        for (int c = 5; c <= width - 6; ++c) {
            if (marks.at(r, c) == 0) continue;
            CornerRecord record;
            refineCornerPosition(response, c, r, border, record.v[0], record.v[1]);
            if (fastAttr == 0) {
                // A flat disc is reported on the console, but its record is still appended with an
                // empty histogram.
                if (!gradientAttributes(image, gradX, gradY, c, r, record)) {
                    ConsoleLine() << std::setw(15) << 0 << " sum\n";
                }
            } else {
                // The score comes from the whole pixel, whereas the pyramid is sampled at the
                // refined position, so refineCornerPosition has to run first.
                record.v[4] = cornerScoreByte(response.at(r, c));
                const std::array<float, 11> samples =
                    sampleCornerPyramid(levels, levelScale, record.v[0], record.v[1]);
                std::copy(samples.begin(), samples.end(), record.v.begin() + 5);
            }
            corners.push_back(record);
        }
    }
}

void CornerWorker::detect(const uint16_t* pixels, float threshold, int lowPass1, int lowPass2,
                          int density, int cornerMode, int bucketOff, int fastAttr) {
    // The product is formed in 64 bits so that a large density cannot overflow before the
    // comparison.
    INVARIANT(lowPass2 >= 0 && density >= 1 && static_cast<int64_t>(width) * density <= 32767);
    this->bucketOff = bucketOff;
    corners.clear();
    triangles.clear();
    convert(pixels);
    boxPasses(image, lowPass1);
    if (fastAttr == 0) {
        makeGradients();
    } else {
        buildCornerPyramid(image, levels, levelScale);
        // These two modes read gradX and gradY even when the attributes come from the pyramid; the
        // remaining modes do without them.
        if (cornerMode == 1 || cornerMode == 3) makeGradients();
    }
    computeResponse(threshold, cornerMode);
    boxPasses(response, lowPass2);
    // lowPass2 is also the border width, for the search and for the refined positions.
    collectCandidates(threshold, lowPass2, density);
    makeRecords(lowPass2, fastAttr);
    // The list is empty once detect returns; candidateList shows results only after a direct call
    // of collectCandidates.
    candidates.clear();
    candidates.shrink_to_fit();
}
