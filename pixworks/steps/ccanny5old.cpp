/*
 * Compares each frame's level-2 record with the one before it: the histogram shift proposes a
 * rotation, four votes test translations under it or under none, and the best supported fit
 * becomes the transform. The first frame after a reset only leaves its record. That record
 * replaces the kept one after the comparison, so the vote still sees the older points.
 */
#include "ccanny5old.h"

#include <cmath>
#include <cstdio>

#include "circular_shift.h"
#include "drawing.h"
#include "frame_text.h"
#include "psv.h"
#include "quarter_panels.h"
#include "translation_vote.h"

namespace {

constexpr int kLevel = 2;

// One trial: rotation and xShift go into voteTranslation, which returns the translation and fills
// fit and count.
struct Vote {
    float rotation;
    int32_t xShift;
    std::pair<float, float> translation;
    int32_t count = 0;
    Matrix<float> fit;
};

}  // namespace

// Ties keep the earlier choice: counts 5, 5, 7, 7 start at index 1, stay there against index 0,
// move to index 2 and stay there against index 3.
int chosenVote(const int32_t counts[4]) {
    int chosen = 1;
    for (int v : {0, 2, 3})
        if (counts[v] > counts[chosen]) chosen = v;
    return chosen;
}

CpuCanny5::CpuCanny5() : EdgeStepFrame("ccanny5old") {}

const char* CpuCanny5::className() { return "CpuCanny5"; }

void CpuCanny5::resetFrameState() { previousRecord.reset(); }

void CpuCanny5::processFrame(psv& out, uint16_t* samples) {
    auto current = std::make_unique<Canny5EdgeRecord>();
    buildEdgeRecord5(*current, dataX(), dataY(), samples, videoFormat);
    if (previousRecord) compare(out, samples, *current);
    previousRecord = std::move(current);
}

void CpuCanny5::compare(psv& out, uint16_t* samples, const Canny5EdgeRecord& current) {
    const Canny5Level& now = *current.levelData[kLevel];
    const Canny5Level& before = *previousRecord->levelData[kLevel];
    const int32_t s = signedHistogramShift(
        bestCircularShift(before.orientationHistogram->bins.data(),
                          now.orientationHistogram->bins.data(), OrientationHistogram::kBins));
    // The factor is pi / 128, so the 128 bins span half a turn. A raw shift of 100 becomes -28
    // bins, about -0.687 radians.
    const float phi = static_cast<float>(s * 0.02454369260617026);

    const Matrix<float>& level = current.levels[kLevel];
    // About rows / 2.3 less 4 pixels, cut to a whole number: 270 rows give 117.39 - 4, so 113.
    const float radius = static_cast<float>(static_cast<int>(level.rows * 0.4347826086956522 - 4.0));
    const int32_t k = level.cols / 6;
    // The unrotated entry gives a way out when the histogram shift misleads. For a level 480
    // columns wide, k is 80.
    Vote votes[4] = {{0.0f, 0, {}, 0, {}}, {-phi, 0, {}, 0, {}}, {-phi, -k, {}, 0, {}}, {-phi, k, {}, 0, {}}};
    for (Vote& v : votes)
        v.translation = voteTranslation(now, v.rotation, before.points, radius, v.fit, v.count,
                                        v.xShift);

    char text[160];
    // Built for every compared frame but drawn only with debug on; it leaves out the first vote
    // and the translation of the last.
    std::snprintf(text, sizeof text, " cnt %03d %3.3f,%3.3f  %03d  %3.3f,%3.3f %03d ",
                  votes[1].count, static_cast<double>(votes[1].translation.first),
                  static_cast<double>(votes[1].translation.second), votes[2].count,
                  static_cast<double>(votes[2].translation.first),
                  static_cast<double>(votes[2].translation.second), votes[3].count);
    const int32_t counts[4] = {votes[0].count, votes[1].count, votes[2].count, votes[3].count};
    const Matrix<float> M = votes[chosenVote(counts)].fit;
    // The two halves cancel, and so does any uniform scale in the fit, which leaves the tangent of
    // the rotation.
    const float theta = std::atan(((M[1][0] - M[0][1]) * 0.5f) / ((M[1][1] + M[0][0]) * 0.5f));
    lastTransform = M;

    if (debug != 0) {
        drawQuarterPanels(samples, dataX(), dataY(), level, previousRecord->levels[kLevel],
                          lastTransform);
        drawFrameText(samples, dataX(), dataY(), text);
        const float cx = static_cast<float>(dataX() * 0.5);
        const float cy = static_cast<float>(dataY() * 0.5);
        const float r = static_cast<float>(2 * (dataY() / 4));
        // The quarter turn added to phi sets its line across the fitted one when both rotations
        // are small, and the two sample values differ as well.
        const std::pair<float, uint16_t> lines[] = {{theta, 0x80FF}, {phi + 1.5707964f, 0xFFFF}};
        for (const auto& [a, value] : lines) {
            const float c = std::cos(a);
            const float sn = std::sin(a);
            drawLine(cx - r * c, cy - r * sn, cx + r * c, cy + r * sn, samples, dataX(), dataY(),
                     value);
        }
    }
    // The fit is in level-2 pixels, each four frame pixels wide, hence the factor 4.
    writeTransform(out, M, 4.0f);
}
