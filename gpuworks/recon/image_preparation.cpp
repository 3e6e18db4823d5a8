/*
 * Turns a JPEG file into bottom-up colour planes and a binary edge plane. The settings are read
 * beforehand into a plain struct, and prepareImage then runs the chain: read, flip, halve to
 * width, grey, smooth, detect, threshold, clear the border. The order matters at the end: the grey
 * image needs the colour planes, so they are released only after it, and the prepared flag is set
 * last of all.
 */
#include "image_preparation.h"

#include <algorithm>
#include <iomanip>
#include <memory>
#include <string>

#include "ConsoleLine.h"
#include "box_filters.h"
#include "canny.h"
#include "diamond_extremes.h"
#include "err.h"
#include "jpeg_file.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "trace_line.h"

namespace {

constexpr int kEdgeFrame = 3;

void printNameLine(const std::string& name) { ConsoleLine() << std::setw(15) << name << " name\n"; }

// The decoded file (RGB, top row first) into the three planes, bottom up.
void fillPlanesBottomUp(PreparedImage& record, const unsigned char* rgb) {
    const int W = record.fileWidth, H = record.fileHeight;
    record.red.resize(H, W);
    record.green.resize(H, W);
    record.blue.resize(H, W);
    for (int r = 0; r < H; ++r) {
        // Plane row r comes from file row H - 1 - r, so with H = 480 row 0 is file row 479.
        const unsigned char* row = rgb + static_cast<size_t>(H - 1 - r) * W * 3;
        unsigned char* R = record.red[r];
        unsigned char* G = record.green[r];
        unsigned char* B = record.blue[r];
        for (int c = 0; c < W; ++c) {
            R[c] = row[3 * c];
            G[c] = row[3 * c + 1];
            B[c] = row[3 * c + 2];
        }
    }
}

void clearFrame(Matrix<unsigned char>& plane) {
    const int rows = plane.rows, cols = plane.cols;
    for (int r = 0; r < rows; ++r) {
        unsigned char* row = plane[r];
        // A plane of 6 rows or fewer is cleared completely.
        if (r < kEdgeFrame || r >= rows - kEdgeFrame) {
            std::fill(row, row + cols, static_cast<unsigned char>(0));
            continue;
        }
        for (int c = 0; c < std::min(kEdgeFrame, cols); ++c) row[c] = 0;
        for (int c = std::max(0, cols - kEdgeFrame); c < cols; ++c) row[c] = 0;
    }
}

}  // namespace

ImagePreparation readImagePreparation() {
    const psv& block = projectionBlock();
    ImagePreparation how;
    const int passes = intKey(block, "lowPass");
    // Zero is kept and means no smoothing.
    how.lowPassCount = passes < 0 ? 1 : passes;
    how.edgeLow = floatKey(block, "edgeLow");
    how.edgeHigh = floatKey(block, "edgeHigh");
    how.edgeOrder = intKey(block, "edgeOrder");
    // Checked even when edgeLow selects the detector that does not use it.
    if (how.edgeOrder != 3 && how.edgeOrder != 5 && how.edgeOrder != 7) {
        err("%s",
            ("[edgeOrder] is " + std::to_string(how.edgeOrder) + ", it must be 3, 5 or 7").c_str());
    }
    return how;
}

Matrix<float> greyImage(const PreparedImage& record) {
    const int rows = record.red.rows, cols = record.red.cols;
    Matrix<float> grey(rows, cols);
    // Pixels past the target frame stay 0, while filled ones are at least 16, so the grey image
    // steps down at the frame's border.
    const int fillRows = std::min(rows, record.targetHeight);
    const int fillCols = std::min(cols, record.targetWidth);
    for (int r = 0; r < fillRows; ++r) {
        const unsigned char* R = record.red[r];
        const unsigned char* G = record.green[r];
        const unsigned char* B = record.blue[r];
        float* out = grey[r];
        for (int c = 0; c < fillCols; ++c) {
            // Black gives 16 and white 235.045, so 8-bit input stays inside the clamp.
            const float y = static_cast<float>(0.257 * R[c] + 0.504 * G[c] + 16.0 + 0.098 * B[c]);
            out[c] = std::min(255.0f, std::max(0.0f, y));
        }
    }
    return grey;
}

int prepareImage(PreparedImage& record, const char* fileName, const ImagePreparation& how,
                 std::mutex* fileLock) {
    record.name = fileName;
    printNameLine(record.name);
    if (record.isPrepared()) return 0;

    int width = 0, height = 0;
    unsigned char* pixels = nullptr;
    int read = 0;
    {
        // Starts without a mutex and locks only when one is given; the scope ends right after the
        // read, so the conversion below does not hold up other threads.
        std::unique_lock<std::mutex> hold;
        if (fileLock != nullptr) hold = std::unique_lock<std::mutex>(*fileLock);
        read = read_JPEG_file(fileName, width, height, pixels);
    }
    if (read == 0) {
        if (getDebugMode()) {
            trace_text("read_JPEG_file error");
            printNameLine(record.name);
        }
        // A failed read returns 0 just as an already prepared record does; only isPrepared() tells
        // the two apart.
        return 0;
    }
    std::unique_ptr<unsigned char[]> buffer(pixels);
    ConsoleLine() << "I";
    record.fileWidth = width;
    record.fileHeight = height;
    fillPlanesBottomUp(record, buffer.get());
    // The planes hold their own copy by now, so the decoded file is freed before the further work.
    buffer.reset();
    // Only the width decides: 2560 for a target of 640 halves twice to 640, but 1000 halves once
    // to 500 and ends below the target. The height follows.
    while (record.targetWidth < record.red.cols) {
        halvePlane(record.red);
        halvePlane(record.green);
        halvePlane(record.blue);
    }

    Matrix<float> grey = greyImage(record);
    for (int i = 0; i < how.lowPassCount; ++i) lowPass(grey, 3);
    Matrix<float> detected(grey.rows, grey.cols);
    if (how.edgeLow < 1.0f) {
        midRangeEdges(grey, detected);
    } else {
        Canny(grey, detected, how.edgeHigh, how.edgeLow, how.edgeOrder);
    }
    record.edges.resize(detected.rows, detected.cols);
    const int count = detected.getSize();
    for (int i = 0; i < count; ++i) record.edges.data[i] = detected.data[i] != 0.0f ? 255 : 0;
    // Must follow the detector: midRangeEdges compares classes with raw grey values at columns 2
    // and cols - 3, and this frame wipes those results.
    clearFrame(record.edges);
    if (!how.keepColour) {
        record.red.resize(1, 1);
        record.green.resize(1, 1);
        record.blue.resize(1, 1);
    }
    // Nothing in the planes may change after this store, since readers that see the flag use them
    // without a lock.
    record.prepared.store(true, std::memory_order_release);
    return 1;
}

void halvePlane(Matrix<unsigned char>& plane) {
    const int rows = plane.rows / 2, cols = plane.cols / 2;
    Matrix<unsigned char> half = Matrix<unsigned char>::uninitialised(rows, cols);
    for (int r = 0; r < rows; ++r) {
        const unsigned char* a = plane[2 * r];
        const unsigned char* b = plane[2 * r + 1];
        unsigned char* out = half[r];
        for (int c = 0; c < cols; ++c) {
            const int sum = a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1];
            // Adding 2 before the shift rounds half up: a sum of 6 (mean 1.5) gives 2, and the
            // largest sum, 1020, gives 255.
            out[c] = static_cast<unsigned char>((sum + 2) >> 2);
        }
    }
    plane = half;
}

void midRangeEdges(const Matrix<float>& grey, Matrix<float>& out) {
    const int rows = grey.rows, cols = grey.cols;
    // Starting from a copy leaves the two outer rows and columns with grey values, as the diamond
    // would reach outside the image there.
    Matrix<float> classes(grey);
    for (int r = 2; r <= rows - 3; ++r) {
        for (int c = 2; c <= cols - 3; ++c) {
            const float* centre = grey[r] + c;
            const DiamondExtremes<float> range = diamondExtremes(centre, grey.cols);
            // For a range of 100 to 120 the limit is 110.25, so 111 is classed 1 and 110 is 0. The
            // margin keeps a flat area, where the centre equals the middle, at 0.
            classes.at(r, c) = *centre > (range.max + range.min) * 0.5f + 0.25f ? 1.0f : 0.0f;
        }
    }
    out.resize(rows, cols);
    for (int r = 2; r <= rows - 3; ++r) {
        const float* T = classes[r];
        float* o = out[r];
        // Classes 0 0 1 1 mark both middle pixels, so a step gives an edge two pixels wide. Only
        // neighbours in the same row are compared, so a change between rows alone marks nothing.
        for (int c = 2; c <= cols - 3; ++c) o[c] = T[c - 1] != T[c + 1] ? 255.0f : 0.0f;
    }
}
