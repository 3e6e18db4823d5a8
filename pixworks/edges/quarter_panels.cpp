/*
 * Draws the current image, the warped previous one and their amplified difference as panels, then
 * lays cross-hairs over them. Panel (i, j) starts at row i * panelHeight and column j *
 * panelWidth; place (1, 1) gets no image but is still crossed by the lines.
 */
#include "quarter_panels.h"

#include <algorithm>
#include <cmath>

#include "drawing.h"
#include "image_panel.h"
#include "warp_bilinear.h"

namespace {

// Frame and panel sizes in samples; the sample memory belongs to the caller.
struct PanelGrid {
    uint16_t* samples;
    int width;
    int height;
    int panelWidth;
    int panelHeight;
};

// Writes map(image value) into panel (i, j).
template <class Map>
void drawPanel(const PanelGrid& grid, int i, int j, const Matrix<float>& image, Map map) {
    drawImagePanel(grid.samples, grid.width, i * grid.panelHeight, j * grid.panelWidth,
                   grid.panelHeight, grid.panelWidth, image, map);
}

void drawCrossHairs(const PanelGrid& grid) {
    // An eighth of the frame is half a panel: at width 640, panels are 160 wide and the vertical
    // lines fall at 80, 81, 240 and 241.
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
    // Differences of 31.875 or more reach the limit of 255.
    drawPanel(grid, 1, 0, difference,
              [](float v) { return std::min(std::fabs(8.0f * v), 255.0f); });
    drawCrossHairs(grid);
}
