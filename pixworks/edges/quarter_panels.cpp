#include "quarter_panels.h"

#include <algorithm>
#include <cmath>

#include "drawing.h"
#include "warp_bilinear.h"

namespace {

struct PanelGrid {
    uint16_t* samples;
    int width;
    int height;
    int panelWidth;
    int panelHeight;
};

uint16_t toSample(double v) {
    const double shifted = std::clamp(v + 32768.0, 0.0, 65535.0);
    return static_cast<uint16_t>(static_cast<int>(shifted));
}

// Writes map(image value) into panel (i, j).
template <class Map>
void drawPanel(const PanelGrid& grid, int i, int j, const Matrix<float>& image, Map map) {
    const int rows = std::min(grid.panelHeight, image.rows);
    const int cols = std::min(grid.panelWidth, image.cols);
    for (int r = 0; r < rows; ++r) {
        uint16_t* row = grid.samples + static_cast<int64_t>(i * grid.panelHeight + r) * grid.width +
                        j * grid.panelWidth;
        const float* values = image[r];
        for (int c = 0; c < cols; ++c) row[c] = toSample(map(values[c]));
    }
}

void drawCrossHairs(const PanelGrid& grid) {
    const int qx = grid.width / 8;
    const int qy = grid.height / 8;
    const float bottom = static_cast<float>(grid.height / 2);
    const float right = static_cast<float>(grid.width / 2);
    for (int x : {qx, qx + 1, qx + grid.panelWidth, qx + grid.panelWidth + 1}) {
        drawLine(static_cast<float>(x), 0.0f, static_cast<float>(x), bottom, grid.samples,
                 grid.width, grid.height, 0xFFFF);
    }
    for (int y : {qy, qy + 1, qy + grid.panelHeight, qy + grid.panelHeight + 1}) {
        drawLine(0.0f, static_cast<float>(y), right, static_cast<float>(y), grid.samples,
                 grid.width, grid.height, 0xFFFF);
    }
}

}  // namespace

void drawQuarterPanels(uint16_t* samples, int width, int height, const Matrix<float>& current,
                       const Matrix<float>& previous, const Matrix<float>& transform) {
    const PanelGrid grid{samples, width, height, width / 4, height / 4};
    auto same = [](float v) { return static_cast<double>(v); };
    drawPanel(grid, 0, 0, current, same);
    Matrix<float> warped;
    warpBilinear(warped, previous, transform);
    drawPanel(grid, 0, 1, warped, same);
    Matrix<float> difference = warped;
    if (warped.getSize() == current.getSize()) difference -= current;
    drawPanel(grid, 1, 0, difference,
              [](float v) { return std::min(std::fabs(8.0f * v), 255.0f); });
    drawCrossHairs(grid);
}
