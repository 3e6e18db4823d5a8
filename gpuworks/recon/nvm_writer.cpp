/*
 * Writes the cameras and point tracks of a reconstruction as NVM text: a header, one line per
 * camera, the point count and one line per point. cameraTable first gives every image with a
 * matrix a consecutive number, which the point lines use to refer to the camera lines. The tables
 * are checked and the points counted before writing starts, since the count precedes the points.
 * Numbers are formatted straight into reserved output space, and each reserve is closed by a call
 * to used.
 */
#include "nvm_writer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "debug_file.h"
#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "recon_context.h"

namespace {

// Turns a full opening angle in degrees into half that angle in radians.
constexpr double kHalfDegree = 0.008726646259971648;  // pi / 360
constexpr double kPointLimit = 100.0;
// Twelve significant digits with sign and exponent take at most 19 characters and a long long at
// most 20, so a field fits. No terminating null is written.
constexpr size_t kFieldRoom = 32;

char* putNumber(char* at, double value) {
    return std::to_chars(at, at + kFieldRoom, value, std::chars_format::general, 12).ptr;
}

char* putInt(char* at, long long value) { return std::to_chars(at, at + kFieldRoom, value).ptr; }

// Image index -> camera matrix (the first met), and the cameras in ascending
// image order.
struct CameraTable {
    std::vector<const Matrix<double>*> matrixOf;
    std::vector<int> images;
    // Place of an image in `images`, or -1 without a camera. Cameras for images 2 and 5 of six
    // give -1, -1, 0, -1, -1, 1.
    std::vector<int> numberOf;
};

CameraTable cameraTable(const pointCloudResult& result, size_t imageCount) {
    CameraTable table;
    table.matrixOf.assign(imageCount, nullptr);
    INVARIANT(result.matind.size() == result.matrices.size());
    for (size_t g = 0; g < result.matrices.size(); ++g) {
        INVARIANT(result.matind[g].size() == result.matrices[g].size());
        for (size_t j = 0; j < result.matrices[g].size(); ++j) {
            const int k = result.matind[g][j];
            INVARIANT(k >= 0 && static_cast<size_t>(k) < imageCount);
            const Matrix<double>& m = result.matrices[g][j];
            INVARIANT(m.rows == 4 && m.cols == 4 && m.data != nullptr);
            // An image that occurs in several groups keeps its first matrix. The pointer refers
            // into `result`, which must outlive the table.
            if (table.matrixOf[k] == nullptr) table.matrixOf[k] = &m;
        }
    }
    table.numberOf.assign(imageCount, -1);
    for (size_t k = 0; k < imageCount; ++k) {
        if (table.matrixOf[k] == nullptr) continue;
        table.numberOf[k] = static_cast<int>(table.images.size());
        table.images.push_back(static_cast<int>(k));
    }
    return table;
}

// Used for both counting and writing, so the announced count matches the lines that follow.
bool selected(const Point3d& p) {
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) < kPointLimit;
}

}  // namespace

bool writeNvm(const reconData& state, const std::string& fileName) {
    const pointCloudResult& result = *cloudResults;
    const size_t imageCount = state.bigCamTable.size();
    const CameraTable table = cameraTable(result, imageCount);
    INVARIANT(result.filenames.size() >= imageCount || table.images.empty());
    INVARIANT(state.bigPointTable.size() >= state.vtable.size() &&
              state.firstImage.size() >= state.vtable.size());
    size_t pointCount = 0;
    for (size_t q = 0; q < state.vtable.size(); ++q)
        pointCount += selected(state.bigPointTable[q]) ? 1 : 0;
    // Without cameras no focal length or image position is written, so `current` may then be null.
    const bool needsCamera = !table.images.empty();
    INVARIANT(!needsCamera || (state.current != nullptr && !state.current->cid.empty()));

    return writeDebugFile(fileName, [&](ByteOutput& out) {
        out.text("NVM_V3_R9T\n" + std::to_string(table.images.size()) + "\n");
        float focal = 0.0f;
        Point2f principal;
        if (needsCamera) {
            const camRecord& first = state.current->cid.front();
            // Half the height over the tangent of half the angle: a height of 1000 at 90 degrees
            // gives 500. The first camera's values serve for all images.
            focal = static_cast<float>((first.height * 0.5) *
                                       (1.0 / std::tan(state.current->fov * kHalfDegree)));
            principal = Point2f{first.cx, first.cy};
        }
        for (int k : table.images) {
            const double* m = table.matrixOf[k]->data;
            out.text(result.filenames[k] + " ");
            char* at = out.reserve(14 * (kFieldRoom + 1) + 8);
            at = putNumber(at, focal);
            *at++ = ' ';
            // The fourth element of each row is held back and written after the other nine.
            for (int e : {0, 1, 2, 4, 5, 6, 8, 9, 10, 3, 7, 11}) {
                at = putNumber(at, m[e]);
                *at++ = ' ';
            }
            for (char c : {'0', ' ', '0', '\n'}) *at++ = c;
            out.used(at);
        }
        out.text(std::to_string(pointCount) + "\n");
        for (size_t q = 0; q < state.vtable.size(); ++q) {
            const Point3d& p = state.bigPointTable[q];
            if (!selected(p)) continue;
            const std::vector<trackPoint>& observations = state.vtable[q];
            const int first = state.firstImage[q];
            std::vector<int> cameras;
            for (int k : table.images) {
                // Observation o belongs to image first + o: with first = 3 and two observations,
                // image 4 maps to 1, while images 2 and 5 fall outside.
                const int o = k - first;
                if (o >= 0 && o < static_cast<int>(observations.size()) && isSeen(observations[o]))
                    cameras.push_back(k);
            }
            char* at = out.reserve(5 * (kFieldRoom + 1));
            for (double c : {p.x, p.y, p.z}) {
                at = putNumber(at, c);
                *at++ = ' ';
            }
            for (const char* c = "255 255 255 "; *c != '\0'; ++c) *at++ = *c;
            at = putInt(at, static_cast<long long>(cameras.size()));
            *at++ = ' ';
            out.used(at);
            for (int k : cameras) {
                const trackPoint& o = observations[k - first];
                const Point2f xy = distortPoint(Point2f{o.x, o.y});
                // Positions are measured from the principal point with both axes reversed: a
                // distorted x of 100 and a cx of 960 give 860.
                const float u = principal.x - xy.x;
                const float v = principal.y - xy.y;
                at = out.reserve(4 * (kFieldRoom + 1));
                // The camera's number within this file, not its image index.
                at = putInt(at, table.numberOf[k]);
                for (char c : {' ', ' ', '0', ' '}) *at++ = c;
                at = putNumber(at, u);
                *at++ = ' ';
                at = putNumber(at, v);
                *at++ = ' ';
                out.used(at);
            }
            out.u8('\n');
        }
    });
}
