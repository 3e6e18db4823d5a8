/*
 * Tallies the luma values found under a frame's corner points and clears the byte after the luma
 * of each white hit. usable_corners decides whether the item has a readable point array;
 * processFrame then walks that array and prints the totals, which appear even when there was
 * nothing to walk.
 */
#include "cpaint.h"

#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "cArray.h"
#include "luma_matrix.h"
#include "psv.h"

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;

// The corner array of the item when it is usable: Float, first dimension 3.
const cArray* usable_corners(const psv& item) {
    psv vert;
    if (!item.find("vert", vert) || vert.type() != Array) return nullptr;
    const cArray& corners = vert.rCa();
    return corners.type == Float && corners.dx == 3 ? &corners : nullptr;
}

}  // namespace

CpuCPaint::CpuCPaint() : FillStep<CPUBase>("cpaint") {}

const char* CpuCPaint::className() { return "CpuCPaint"; }

void CpuCPaint::processFrame(psv& item, cArray& pixels) {
    int black = 0, white = 0, other = 0;
    ConsoleLine line;
    if (const cArray* corners = usable_corners(item)) {
        const int count = corners->dy;
        line << std::setw(15) << count << " size\n";
        const float* points = reinterpret_cast<const float*>(corners->getOffset(0, 0, 0));
        for (int i = 0; i < count; ++i) {
            const float x = points[3 * i], y = points[3 * i + 1];
            // Written as a negated "inside" test so that NaN, which fails every comparison, is
            // skipped too. It must precede the casts: converting NaN or an oversized float to int
            // is undefined, and -0.5 would truncate into column 0.
            if (!(x >= 0.0f && x < static_cast<float>(dataX) && y >= 0.0f &&
                  y < static_cast<float>(dataY)))
                continue;
            const int column = static_cast<int>(x), row = static_cast<int>(y);
            uint8_t& luma = luma_at(pixels, column, row);
            if (luma == kWhite) {
                ++white;
                (&luma)[1] = 0;
            } else if (luma == kBlack) {
                ++black;
            } else {
                ++other;
            }
        }
    }
    line << std::setw(15) << black << " cntB\n"
         << std::setw(15) << white << " cntW\n"
         << std::setw(15) << other << " cntU\n";
}
