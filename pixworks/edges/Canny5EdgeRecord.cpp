/*
 * Builds the edge record of a frame: first the whole pyramid, then derivatives, corner points and
 * an orientation histogram for the levels from kFirstDescribedLevel on.
 */
#include "Canny5EdgeRecord.h"

#include "canny5_points.h"
#include "feature_level.h"
#include "orientation_histogram.h"
#include "sobel.h"

void buildEdgeRecord5(Canny5EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat) {
    buildPyramidLevels(record.levels.data(), Canny5EdgeRecord::kLevels, samples, width, height,
                       videoFormat);
    for (int k = Canny5EdgeRecord::kFirstDescribedLevel; k < Canny5EdgeRecord::kLevels; ++k) {
        const Matrix<float>& L = record.levels[k];
        auto level = std::make_unique<Canny5Level>();
        level->dx.resize(L.rows, L.cols);
        level->dy.resize(L.rows, L.cols);
        // An empty level skips the derivatives but still gets its entry.
        if (L.rows > 0 && L.cols > 0) {
            Sobel(L, level->dx, 1, 0, 3);
            Sobel(L, level->dy, 0, 1, 3);
        }
        level->points = extractCanny5Points(L, level->dx, level->dy, 1.0f);
        // Integer division: 5 columns give a centre of 2, not 2.5.
        level->centreX = static_cast<float>(L.cols / 2);
        level->centreY = static_cast<float>(L.rows / 2);
        // Gets the whole level, so the derivatives, points and centre are filled in first.
        buildOrientationHistogram(*level, L.rows, L.cols);
        record.levelData[k] = std::move(level);
    }
}
