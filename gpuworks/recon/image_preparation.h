#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Matrix.h"

// Preparation of one camera picture for the GPU passes: the JPEG file read as
// RGB, its planes turned bottom up, halved to the frame width, a grey image
// smoothed and an 8-bit edge plane derived from it.
//
// Plane layout: element (r, c) of a plane is data[r * cols + c]; row 0 is the
// BOTTOM row of the picture and column 0 its left column, so plane positions
// are the image points of the core (camRecord.h) with pixel centres at
// integers. A picture whose size is the frame size times a power of two ends
// exactly at the frame size.

// The projection keys of the preparation (params "recon"."projection"), read
// once on the chain thread before any parallel region, so that workers never
// read a key or throw one.
struct ImagePreparation {
    // 3 x 3 box passes over the grey image ("lowPass"; negative counts as 1).
    int lowPassCount = 1;
    // "edgeLow" below 1.0 selects the mid-range detector; else Canny with
    // "edgeLow" and "edgeHigh" (the smaller is the low threshold) and the
    // aperture "edgeOrder".
    float edgeLow = 0.5f;
    float edgeHigh = 30.0f;
    int edgeOrder = 3;
    // False: the colour planes are released once the edge plane is made.
    bool keepColour = true;
};

// Reads "lowPass", "edgeLow", "edgeHigh" and "edgeOrder" of params "recon"
// "projection" (recon_context.h). A missing key throws "[%s] not found", one
// of another type "[%s] must be Int" (or Float), and an "edgeOrder" other
// than 3, 5 or 7 "[edgeOrder] is <n>, it must be 3, 5 or 7". keepColour is
// left true.
ImagePreparation readImagePreparation();

// One cached picture. A new record has 1 x 1 zero planes, file size 0 and an
// empty name; `prepared` is set (with release order) once every plane is
// final, so a reader that sees it set may read the planes without a lock.
// The image store owns records and lets one thread at a time prepare one.
struct PreparedImage {
    PreparedImage(int targetWidth, int targetHeight)
        : targetWidth(targetWidth), targetHeight(targetHeight) {}
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;

    bool isPrepared() const { return prepared.load(std::memory_order_acquire); }

    int targetWidth = 0;
    int targetHeight = 0;
    int fileWidth = 0;
    int fileHeight = 0;
    std::atomic<bool> prepared{false};
    std::string name;
    Matrix<unsigned char> red{1, 1};
    Matrix<unsigned char> green{1, 1};
    Matrix<unsigned char> blue{1, 1};
    // 255 on an edge, 0 elsewhere; the colour planes' size.
    Matrix<unsigned char> edges{1, 1};
};

// Reads and prepares the picture of `fileName` into `record`; 1 when it
// prepared it now, 0 when the file could not be read (the record then stays
// unprepared with its planes as they were). Sets `name` and prints
// "<name right-aligned in 15> name" on every call; a prepared record is left
// as it is (0). The file is read under `fileLock` when one is given. The
// grey image, and so the edge plane, holds the picture only where it
// overlaps the target frame; the rest is 0. The edge plane is 0 in a frame
// of 3 pixels. Only the caller's record is written.
int prepareImage(PreparedImage& record, const char* fileName, const ImagePreparation& how,
                 std::mutex* fileLock = nullptr);

// The grey image of the colour planes (their size): Y = 0.257 R + 0.504 G +
// 16 + 0.098 B in double, as float, clamped to 0 .. 255, where the planes
// overlap the target frame (rows and columns below targetHeight and
// targetWidth); 0 elsewhere.
Matrix<float> greyImage(const PreparedImage& record);

// Halves a plane in place: rows / 2 x cols / 2 (an odd last row or column
// is dropped), each element the mean of its 2 x 2 block rounded half up.
void halvePlane(Matrix<unsigned char>& plane);

// Mid-range edges: a pixel at least two rows and columns inside the image is
// classed 1 when its grey value exceeds the middle of the 13-pixel diamond's
// range by 0.25, else 0 (the others keep their grey values); the output is
// 255 where the classes left and right of a pixel differ, for pixels two
// inside the border, and 0 elsewhere. `out` takes the shape of `grey`.
void midRangeEdges(const Matrix<float>& grey, Matrix<float>& out);
