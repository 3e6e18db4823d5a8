/*
 * Matches each frame twice at level 1: against a key frame, which only yields a printed match
 * count, and against the previous frame, which yields the transform. The key record stays until
 * the frame size changes, while the previous record is replaced each time and its storage reused.
 * Records are built from the samples before the debug view is drawn over them.
 */
#include "ccanny7.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <vector>

#include "ConsoleLine.h"
#include "box_filters.h"
#include "frame_text.h"
#include "horizontal_shift_map.h"
#include "image_panel.h"
#include "psv.h"
#include "transform_compose.h"
#include "warp_bilinear.h"

namespace {

constexpr int kFitLevel = 1;

using EstimatorRun = void (RobustEstimator::*)(const std::vector<CornerFeature>&,
                                               const std::vector<CornerFeature>&);

// Runs `run` (estimate, or estimateTransform when only b2a is read) of the
// level-1 estimator of `reference` with its features against those of
// `current`; false, with nothing run, when level 1 has no pixels.
bool fitLevel(Canny7EdgeRecord& reference, const Canny7EdgeRecord& current, EstimatorRun run) {
    // Tested first because a level without pixels leaves nothing to fit; callers must then use
    // their own default, as the estimator still holds whatever it held before.
    const Matrix<float>& level = reference.levels[kFitLevel];
    if (level.rows < 1 || level.cols < 1) return false;
    (reference.estimators[kFitLevel].get()->*run)(reference.featureImages[kFitLevel]->features,
                                                  current.featureImages[kFitLevel]->features);
    return true;
}

// The image minus its 3 x 3 box mean.
Matrix<float> highPass(const Matrix<float>& image) {
    // lowPass works in place, so the mean needs its own copy of the image.
    Matrix<float> mean = image;
    lowPass(mean, 3);
    Matrix<float> result = image;
    result -= mean;
    return result;
}

}  // namespace

CpuCanny7::CpuCanny7() : EdgeStepFrame("ccanny7") {}

const char* CpuCanny7::className() { return "CpuCanny7"; }

void CpuCanny7::resetFrameState() {
    // keyRecord is left alone here, so a key frame outlives a reset as long as the size still
    // matches.
    previousRecord.reset();
    spareRecord.reset();
}

bool CpuCanny7::keyRecordFitsFrame() const {
    return keyRecord && keyRecord->width == dataX() && keyRecord->height == dataY();
}

void CpuCanny7::processFrame(psv& out, uint16_t* samples) {
    std::unique_ptr<Canny7EdgeRecord> current =
        spareRecord ? std::move(spareRecord) : std::make_unique<Canny7EdgeRecord>();
    // Overwrites whatever a reused record held from its earlier frame.
    buildEdgeRecord7(*current, dataX(), dataY(), samples, videoFormat);
    if (keyRecordFitsFrame()) {
        matchKeyFrame(*current);
    } else {
        // The key gets a record of its own, since current moves on to previousRecord and is later
        // overwritten as the spare. It is built before it replaces the old key, so a failed build
        // leaves that key in place. A frame that becomes the key is not matched and prints no
        // count.
        auto key = std::make_unique<Canny7EdgeRecord>();
        buildEdgeRecord7(*key, dataX(), dataY(), samples, videoFormat);
        keyRecord = std::move(key);
    }
    // Has to follow the key record's build, because with debug on it draws into the samples that
    // build reads.
    if (previousRecord) compare(out, samples, *current);
    // The first frame's record becomes spare after the second frame, so from the third on no new
    // one is needed unless a frame fails.
    spareRecord = std::move(previousRecord);
    previousRecord = std::move(current);
}

void CpuCanny7::matchKeyFrame(const Canny7EdgeRecord& current) {
    int64_t matched = 0;
    if (fitLevel(*keyRecord, current, &RobustEstimator::estimate)) {
        const std::vector<int32_t>& matches = keyRecord->estimators[kFitLevel]->matches;
        // An entry of -1 means no partner, while 0 is a valid index: 4, -1, 0, 7 counts as 3.
        matched = std::count_if(matches.begin(), matches.end(), [](int32_t m) { return m != -1; });
    }
    ConsoleLine() << std::setw(15) << matched << " unic\n";
}

void CpuCanny7::compare(psv& out, uint16_t* samples, const Canny7EdgeRecord& current) {
    // Only b2a is read here, so the shorter estimateTransform is enough. The identity stands in
    // when level 1 has no pixels, so the item still gets a transform.
    const Matrix<float> T = fitLevel(*previousRecord, current, &RobustEstimator::estimateTransform)
                                ? previousRecord->estimators[kFitLevel]->b2a
                                : identityMatrixF(3);
    char text[96];
    std::snprintf(text, sizeof text, " cnt %3.3fd %3.3f", static_cast<double>(T[2][0]),
                  static_cast<double>(T[2][1]));
    lastTransform = T;
    if (debug != 0) drawDebugView(samples, current, T, text);
    // T is in level-1 pixels.
    writeTransform(out, T, 2.0f);
}

void CpuCanny7::drawDebugView(uint16_t* samples, const Canny7EdgeRecord& current,
                              const Matrix<float>& T, const char* text) {
    const int W = dataX();
    const int H = dataY();
    // Below two rows, H / 2 is 0 and the panels would have no height.
    if (H < 2) return;
    const Matrix<float>& now = current.levels[kFitLevel];
    const Matrix<float>& before = previousRecord->levels[kFitLevel];
    auto same = [](float v) { return static_cast<double>(v); };
    drawImagePanel(samples, W, 0, 0, H / 2, W / 2, now, same);

    Matrix<float> moved;
    warpBilinear(moved, before, T);
    // The previous frame, moved by T, lies to the right of the current one, so a good fit shows
    // two matching pictures.
    drawImagePanel(samples, W, 0, W / 2, H / 2, W / 2, moved, same);

    const Matrix<float> a = highPass(now);
    Matrix<float> offsets;
    warpBilinear(offsets, highPass(before), T);
    // The shift map is written into offsets, so its input is copied out first.
    const Matrix<float> movedHighPass = offsets;
    horizontalShiftMap(a, movedHighPass, offsets);
    // Values of 255 and more are drawn at 32767 and stand out from the rest; 254 stays 254.
    drawImagePanel(samples, W, H / 2, 0, H / 2, W / 2, offsets,
                   [](float v) { return v >= 255.0f ? 32767.0 : static_cast<double>(v); });
    drawFrameText(samples, W, H, text);
}
