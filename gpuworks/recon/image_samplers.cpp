#include "image_samplers.h"

#include <algorithm>
#include <cmath>

#include "lens_model.h"

namespace {

// Truncation toward zero that stays defined for any value: far points (and
// NaN) end beyond the plane and are clamped like any other.
int truncated(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return static_cast<int>(v);
}

// The clamp of the samplers: at most size - 3, then at least 0.
int clampIndex(int i, int size) {
    if (i >= size - 2) i = size - 3;
    return i < 0 ? 0 : i;
}

struct Cell {
    int x0, y0, x1, y1;
};

// The corner (ix, iy) and its upper right neighbour inside the plane.
Cell cellAt(double x, double y, int W, int H) {
    Cell cell;
    cell.x0 = clampIndex(truncated(x), W);
    cell.y0 = clampIndex(truncated(y), H);
    cell.x1 = std::min(cell.x0 + 1, W - 1);
    cell.y1 = std::min(cell.y0 + 1, H - 1);
    return cell;
}

// The bilinear sum of the samplers: the products with fx in float, the rest
// in double.
double bilinear(const Matrix<unsigned char>& P, const Cell& k, float fx, double fy) {
    const double top = static_cast<float>(P.at(k.y1, k.x1) * fx) +
                       static_cast<float>(P.at(k.y1, k.x0) * (1.0f - fx));
    const double bottom = static_cast<float>(P.at(k.y0, k.x1) * fx) +
                          static_cast<float>(P.at(k.y0, k.x0) * (1.0f - fx));
    return top * fy + bottom * (1.0 - fy);
}

}  // namespace

int sampleColor(const PreparedImage& record, Point2f p, double rgb[3]) {
    if (!record.isPrepared()) return 0;
    const Point2f q = correctPoint(p);
    const int W = record.red.cols, H = record.red.rows;
    const int ix = clampIndex(truncated(static_cast<double>(q.x) + 0.5), W);
    const int iy = clampIndex(truncated(static_cast<double>(q.y) + 0.5), H);
    rgb[0] = record.red.at(iy, ix);
    rgb[1] = record.green.at(iy, ix);
    rgb[2] = record.blue.at(iy, ix);
    return 1;
}

int sampleColorBilinear(const PreparedImage& record, Point2f p, double rgb[3]) {
    if (!record.isPrepared()) return 0;
    const Point2f q = correctPoint(p);
    const Cell cell = cellAt(q.x, q.y, record.red.cols, record.red.rows);
    const float fx = q.x - std::trunc(q.x);
    const double fy = q.y - std::trunc(q.y);
    rgb[0] = bilinear(record.red, cell, fx, fy);
    rgb[1] = bilinear(record.green, cell, fx, fy);
    rgb[2] = bilinear(record.blue, cell, fx, fy);
    return 1;
}

float sampleEdge(const PreparedImage& record, Point2f p) {
    if (!record.isPrepared()) return 0.0f;
    const Point2f q = correctPoint(p);
    const Cell cell = cellAt(q.x, q.y, record.edges.cols, record.edges.rows);
    const double fx = static_cast<double>(q.x) - cell.x0;
    const double fy = static_cast<double>(q.y) - cell.y0;
    const Matrix<unsigned char>& E = record.edges;
    const double top = E.at(cell.y1, cell.x1) * fx + E.at(cell.y1, cell.x0) * (1.0 - fx);
    const double bottom = E.at(cell.y0, cell.x1) * fx + E.at(cell.y0, cell.x0) * (1.0 - fx);
    return static_cast<float>(top * fy + bottom * (1.0 - fy));
}
