/*
 * Turns the raw depth map into points. smoothDepths averages each pixel over a disk of neighbours,
 * weighted by their score, depth gap and distance, and keeps the pixels with enough total weight;
 * backProject then sends each kept pixel along its viewing ray and gives it a colour. The depths
 * must already stand in maps.J, as depthFromCandidates leaves them.
 */
#include "depth_smoothing.h"

#include <cmath>
#include <cstddef>

#include "image_store.h"
#include "point_transforms.h"
#include "pose_matrices.h"

namespace {

constexpr float kLeastSurfaceDistance = 2.0f;
// exp(x) of a double is exactly 0 for x below about -745.13.
constexpr float kNoWeight = -746.0f;

struct Offset {
    int dx, dy;
    // (dx^2 + dy^2) g in float, the spatial part of the exponent.
    float spatial;
};

std::vector<Offset> diskOffsets(int w) {
    // For w = 2, g is 1/8, so an offset of (2, 0) has the spatial part 0.5 and its weight is
    // scaled by exp(-0.5), about 0.61.
    const float g = 1.0f / (2.0f * static_cast<float>(w * w));
    std::vector<Offset> disk;
    for (int dy = -w; dy <= w; ++dy) {
        for (int dx = -w; dx <= w; ++dx) {
            const int s = dx * dx + dy * dy;
            // The added 0.01 lets offsets at exactly distance w in: w = 2 gives 13 offsets, among
            // them (2, 0) but not (2, 1).
            if (s < w * w + 0.01) disk.push_back({dx, dy, static_cast<float>(s) * g});
        }
    }
    return disk;
}

}  // namespace

std::vector<SmoothedPixel> smoothDepths(const DepthMaps& maps, const DepthKeys& keys, float delta) {
    const int w = keys.deprWidth;
    const int H = maps.J.rows, W = maps.J.cols;
    std::vector<SmoothedPixel> accepted;
    if (H - 2 * w <= 0 || W - 2 * w <= 0) return accepted;
    const std::vector<Offset> disk = diskOffsets(w);
    const double kappa = 1.0 / static_cast<double>(delta * 7.0f);
    // ln(S + 1) 0.4 of every pixel, computed once.
    Matrix<double> scoreWeight(H, W);
    for (int i = 0; i < maps.S.getSize(); ++i)
        scoreWeight.data[i] = std::log(maps.S.data[i] + 1.0) * 0.4;
    const double least = static_cast<double>(keys.deprFact) * w;
    std::vector<std::ptrdiff_t> at;
    // The offsets become index steps in the row-major maps. They stay inside because the loops
    // below keep w pixels away from each border and no offset is longer than w.
    for (const Offset& o : disk) at.push_back(static_cast<std::ptrdiff_t>(o.dy) * W + o.dx);
    for (int r = w; r < H - w; ++r) {
        for (int c = w; c < W - w; ++c) {
            const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(r) * W + c;
            // Weak pixels drop out here as well, since depthFromCandidates set their D to 0.
            if (!(maps.D.data[centre] > kLeastSurfaceDistance)) continue;
            const float d0 = maps.J.data[centre];
            float omega = 0.0f, sigma = 0.0f;
            for (size_t k = 0; k < disk.size(); ++k) {
                const float d = maps.J.data[centre + at[k]];
                // A gap of seven depth steps gives a = 1 and scales the weight by exp(-1), so
                // neighbours across a depth edge hardly count.
                const float a = static_cast<float>(std::fabs(d0 - d) * kappa);
                const float exponent = -a * a - disk[k].spatial;
                // Below this the exponential is 0 in double: the weight too.
                if (!(exponent >= kNoWeight)) continue;
                const double e = std::exp(static_cast<double>(exponent));
                const float weight = static_cast<float>(scoreWeight.data[centre + at[k]] * e);
                omega += weight;
                sigma += weight * d;
            }
            // least is above 0 for valid keys, so the division never meets a zero weight sum. With
            // w = 2 and deprFact = 1 the weights must add up to at least 2.
            if (omega >= least) accepted.push_back({r, c, static_cast<double>(sigma) / omega});
        }
    }
    return accepted;
}

void backProject(const std::vector<SmoothedPixel>& pixels, const camRecord& middle,
                 imageStore* images, std::vector<Point3d>& points, std::vector<Point3d>& colours) {
    const Matrix<double> inverse = invertedMatrix(middle.rotation);
    for (const SmoothedPixel& p : pixels) {
        const float x = (static_cast<float>(p.col) - middle.cx) * middle.sx;
        const float y = (static_cast<float>(p.row) - middle.cy) * middle.sy;
        const float n = std::sqrt(x * x + 1.0f + y * y);
        const Point3d ray = n > 0.0f ? Point3d{x / n, y / n, -1.0f / n} : Point3d{};
        const Point3d q = rotatePoint(inverse, ray);
        // Dividing by L makes p.depth the true distance from the centre even if the inverse
        // rotation changes the ray's length slightly.
        const double L = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        const double scale = L > 0.0 ? p.depth / L : 0.0;
        points.push_back(Point3d{middle.centre.x + q.x * scale, middle.centre.y + q.y * scale,
                                 middle.centre.z + q.z * scale});
        // White is set first and stays when there is no image store.
        double rgb[3] = {255.0, 255.0, 255.0};
        if (images != nullptr)
            fetchColor(*images, middle.imageIndex,
                       Point2f{static_cast<float>(p.col), static_cast<float>(p.row)}, rgb);
        colours.push_back(Point3d{rgb[0], rgb[1], rgb[2]});
    }
}
