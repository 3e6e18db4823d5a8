#pragma once

#include <array>

#include "Matrix.h"

// One corner of the corner worker: sixteen floats, 64 bytes. Float 0 is the
// column x and float 1 the row y in frame pixels (sub-pixel, pixel centres
// at whole numbers, y down); floats 2 to 15 are the attributes, of which
// floats 2 and 3 are always 0:
//   gradient variant: 4 disc mean / 512, 5 sqrt(disc deviation / 256),
//     6 to 8 zero, 9 to 15 0.7 x the 7-bin orientation histogram (sum 0.35,
//     or all 0 on a flat disc);
//   pyramid variant: 4 the score clamp(trunc(16 response), 0, 255), 5 to 15
//     the band-pass samples of pyramid levels 3 to 13.
struct CornerRecord {
    std::array<float, 16> v{};
    float x() const { return v[0]; }
    float y() const { return v[1]; }
    float score() const { return v[4]; }
};
static_assert(sizeof(CornerRecord) == 64, "a corner record is 64 bytes");

// A local maximum of the response before it becomes a record.
struct CornerCandidate {
    float score;
    float x;
    float y;
};

// Sub-pixel position of the maximum at integer pixel (c, r) of `response`
// (one Newton step on its 3 x 3 neighbourhood; a Hessian determinant of at
// most 1e-6 in magnitude scales the step by the determinant instead of
// dividing). The position is kept only when it lies strictly inside
// (border, width - border) x (border, height - border); else (c, r).
// (c, r) must be at least one pixel inside the image.
void refineCornerPosition(const Matrix<float>& response, int c, int r, int border, float& x,
                          float& y);

// Fills floats 4 to 15 of the gradient variant from the 81-pixel disc of
// radius 5 around (c, r) of `image` and its derivatives. Returns false when
// the disc has no gradient at all (all bins are then 0). (c, r) must be at
// least 5 pixels inside the image.
bool gradientAttributes(const Matrix<float>& image, const Matrix<float>& gradX,
                        const Matrix<float>& gradY, int c, int r, CornerRecord& record);

// clamp(trunc(16 v), 0, 255); not-a-number gives 0.
float cornerScoreByte(float v);
