#pragma once

#include "image_preparation.h"
#include "vectors.h"

// Samples of a prepared picture at an image point of the core (y up, pixel
// centres at integers, image_preparation.h). The point is first mapped by
// correctPoint (lens_model.h; unchanged while the correction is off), which
// reads cloudResults. W and H are the sampled plane's width and height. An
// unprepared record gives 0 (0.0) and writes nothing.

// Nearest: ix = trunc(x + 0.5), iy = trunc(y + 0.5), each above W - 3 (H - 3)
// set to it, then negatives to 0: the last two columns and rows are never
// sampled. rgb receives the red, green and blue values; 1.
int sampleColor(const PreparedImage& record, Point2f p, double rgb[3]);
// Bilinear between (ix, iy) and (ix + 1, iy + 1), ix = trunc(x) and iy =
// trunc(y) clamped as above, the weights from the unclamped fractions;
// neighbours beyond the plane (a plane narrower or lower than 3) repeat its
// last column or row. 1.
int sampleColorBilinear(const PreparedImage& record, Point2f p, double rgb[3]);
// The bilinear rule on the edge plane, the fractions taken from the clamped
// corner, so that points beyond the clamp extrapolate from the border cell.
float sampleEdge(const PreparedImage& record, Point2f p);
