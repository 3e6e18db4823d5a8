/*
 * Keeps the records of earlier frames and matches the newest one against its predecessor at one
 * pyramid level chosen from the frame width. The fit is rescaled, reduced to a rotation that is
 * added to a running sum, and written to the outgoing item. A record is built before anything is
 * drawn into the frame, and records move one place along only after the comparison has succeeded.
 */
#include "ccanny5.h"

#include <cmath>
#include <cstdio>
#include <iomanip>

#include "ConsoleLine.h"
#include "drawing.h"
#include "frame_text.h"
#include "matrix_algebra.h"
#include "psv.h"
#include "quarter_panels.h"

namespace {

// The level whose width is 256 to 511 columns, clamped to 0..4, and
// log2(width) behind it.
int comparisonLevel(double log2Width) {
    // Width 1920 gives log2 10.9, cut to 10, so level 2 with 1920 / 4 = 480 columns; width 200
    // gives 7 - 8 = -1, raised to level 0.
    const int level = static_cast<int>(log2Width) - 8;
    return level < 0 ? 0 : (level > 4 ? 4 : level);
}

// The level of the debug panels, built as well when they are drawn.
constexpr int kDebugLevel = 2;

}  // namespace

CpuCanny6::CpuCanny6() : EdgeStepFrame("ccanny5") {}

const char* CpuCanny6::className() { return "CpuCanny6"; }

void CpuCanny6::resetFrameState() {
    angle = 0.0f;
    olderRecord.reset();
    previousRecord.reset();
    spareRecord.reset();
}

void CpuCanny6::startUp() {
    const double L = std::log2(static_cast<double>(dataX()));
    RLEV = comparisonLevel(L);
    ConsoleLine() << std::setw(15) << RLEV << " RLEV\n";
    ConsoleLine() << std::setw(15) << static_cast<int>(L + 0.5) << " int(log2(W)+0.5)\n";
}

void CpuCanny6::processFrame(psv& out, uint16_t* samples) {
    // Taking the spare leaves spareRecord empty, so a failure below costs one new allocation for
    // the next frame.
    std::unique_ptr<Canny6EdgeRecord> current =
        spareRecord ? std::move(spareRecord) : std::make_unique<Canny6EdgeRecord>();
    // Nothing reads the full-resolution level unless it is compared, nor the
    // whole derivative maps.
    buildEdgeRecord6(*current, dataX(), dataY(), samples, videoFormat, RLEV,
                     debug != 0 ? kDebugLevel : 0, false);
    if (previousRecord) compare(out, samples, *current);
    // The moves run from oldest to newest so that none overwrites a record still needed. Without
    // failures the first frame's record becomes spare after the third, and from the fourth frame
    // on storage is reused.
    spareRecord = std::move(olderRecord);
    olderRecord = std::move(previousRecord);
    previousRecord = std::move(current);
}

void CpuCanny6::compare(psv& out, uint16_t* samples, const Canny6EdgeRecord& current) {
    // The estimator belongs to the previous record, so its fit b2a maps the current frame onto the
    // previous one.
    RobustEstimator& E = *previousRecord->estimators[RLEV];
    E.estimate(previousRecord->featureImages[RLEV]->features,
               current.featureImages[RLEV]->features);
    const int32_t U = E.matchCount;
    const size_t n = E.matches.size();
    Matrix<float> T = E.b2a;
    const float d = determinant(T);

    ConsoleLine() << "unic: " << U << " "
                  << static_cast<double>(static_cast<float>(U) / static_cast<float>(n)) << " "
                  << static_cast<double>(d) << " " << static_cast<uint64_t>(n) << "\n";
    // With no matches listed the divisor is 1, which avoids a division by zero.
    const float factor = static_cast<float>(U) / (n != 0 ? static_cast<float>(n) : 1.0f);
    char text[64];
    std::snprintf(text, sizeof text, " %4d %1.2f %1.2f", U, static_cast<double>(factor),
                  static_cast<double>(d));
    // Declared before this method draws, so an item that already holds the key fails before the
    // text is in its picture.
    out.declare("factor", factor, true);
    drawFrameText(samples, dataX(), dataY(), text);

    // Brings the translation from pixels of level RLEV to those of level 2, which the panels show;
    // writeTransform then scales by 4. At RLEV 3 a shift of 5 becomes 5 * 2 = 10, then 40 frame
    // pixels, which is 5 * 8.
    const float s = static_cast<float>(1 << RLEV) * 0.25f;
    T[0][2] *= s;
    T[1][2] *= s;
    // For a rotation with uniform scale k the two terms are 2k sin a and 2k cos a, so k cancels.
    // The result lies within a quarter turn either way.
    const float a = std::atan((T[1][0] - T[0][1]) / (T[0][0] + T[1][1]));
    angle += a;

    if (debug != 0) {
        lastTransform = T;
        drawQuarterPanels(samples, dataX(), dataY(), current.levels[kDebugLevel],
                          previousRecord->levels[kDebugLevel], lastTransform);
        // Drawn a second time because the panels are painted into the same samples after the first
        // text.
        drawFrameText(samples, dataX(), dataY(), text);
        const float cx = static_cast<float>(dataX() * 0.5);
        const float cy = static_cast<float>(dataY() * 0.5);
        const float r = static_cast<float>(2 * (dataY() / 4));
        const float c = std::cos(a);
        const float sn = std::sin(a);
        drawLine(cx - r * c, cy - r * sn, cx + r * c, cy + r * sn, samples, dataX(), dataY(),
                 0x80FF);
    }

    writeTransform(out, T, 4.0f);
    out.declare("angle", angle, true);
}
