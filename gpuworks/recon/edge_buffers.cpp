/*
 * Turns one camera's 0/255 edge plane into floats and subtracts from each value the mean of its
 * neighbours two columns away. One scratch row is scaled, then filtered straight into its place in
 * the output.
 */
#include "edge_buffers.h"

#include <algorithm>

#include "image_store.h"

namespace {

constexpr int kRidgeReach = 2;
constexpr double kEdgeScale = 0.00392156862745098;  // 1 / 255

}  // namespace

void ridgeFilterRow(const float* in, float* out, int width) {
    for (int c = 0; c < width; ++c) {
        // An isolated 1.0 stays 1.0 and puts -0.5 two columns to each side, while the inside of a
        // long run cancels to 0.
        const float left = c >= kRidgeReach ? in[c - kRidgeReach] : 0.0f;
        const float right = c + kRidgeReach < width ? in[c + kRidgeReach] : 0.0f;
        out[c] = in[c] - 0.5f * (left + right);
    }
}

void fillEdgeBuffer(imageStore& images, const camRecord& camera, int W, int H,
                    std::vector<float>& out) {
    out.assign(static_cast<size_t>(W) * H, 0.0f);
    const PreparedImage* record = loadPicture(images, camera.imageIndex, Point2f{0.0f, 0.0f});
    if (record == nullptr) return;
    const Matrix<unsigned char>& edges = record->edges;
    const int rows = std::min(H, edges.rows), cols = std::min(W, edges.cols);
    // Elements past cols are never written, so they stay 0 for each row's filter.
    std::vector<float> row(static_cast<size_t>(W), 0.0f);
    for (int r = 0; r < rows; ++r) {
        const unsigned char* in = edges[r];
        for (int c = 0; c < cols; ++c) row[c] = static_cast<float>(in[c] * kEdgeScale);
        ridgeFilterRow(row.data(), out.data() + static_cast<size_t>(r) * W, W);
    }
}
