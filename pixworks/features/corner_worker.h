#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "corner_pyramid.h"
#include "corner_record.h"
#include "delaunay.h"
#include "neighbour_pairs.h"

// The detection state of one thread of the corner step: every image the
// detection needs, sized once for the stream's frame size, and the corners of
// the last frame. One thread calls detect on one worker; two workers run on
// two frames at once. The step's frame processing reads `corners` and
// `bucketOff` and fills `triangles` and `pairs` (corner_graph.h).
//
// Images are `height` x `width` Matrix objects (element (r, c) at
// r * width + c; x is the column, y the row, pixel centres at whole numbers).
class CornerWorker {
public:
    // width and height at least 1; a frame whose images cannot be had
    // throws a text.
    CornerWorker(int width, int height, bool lowByteInput);

    // Corner modes (cornerMode): 0 FAST-9 score map, 1 smallest eigenvalue of
    // the 5 x 5 structure tensor, 2 MSER centroid map, 3 band-pass times
    // gradient isotropy, 4 rotational symmetry, any other the segment map.
    // fastAttr 0 gives the gradient attributes, any other the pyramid ones.
    //
    // Reads `height` rows of `width` samples from pixels (low byte only with
    // lowByteInput, else sample - 32768); lowPass1 box passes on the image;
    // the response of the mode, lowPass2 box passes on it; its 5 x 5 local
    // maxima above 0.3 threshold, inside the centred disc of radius
    // max(width / 2, height / 2) - 2 and at least lowPass2 from the border,
    // at most width x density of them (the strongest, ties to the larger x,
    // then y); then one record per maximum at least 5 pixels inside, in
    // row-major order of their pixels. The caller keeps lowPass2 >= 0 and
    // width x density <= 32767 (marks hold 16-bit indices). The pyramid
    // variant samples 128 on levels below 2 x 2 (frames under 128 x 128).
    void detect(const uint16_t* pixels, float threshold, int lowPass1, int lowPass2, int density,
                int cornerMode, int bucketOff, int fastAttr);

    // The last two stages of detect, public for tests that set `response`
    // (and `image`, `gradX`, `gradY`) themselves. collectCandidates fills the
    // candidate list from `response` (steps of detect above: 5 x 5 maxima,
    // floor, disc, border, limit); makeRecords marks the candidates in
    // `marks` and appends their records to `corners`.
    void collectCandidates(float threshold, int border, int density);
    void makeRecords(int border, int fastAttr);
    const std::vector<CornerCandidate>& candidateList() const { return candidates; }

    Matrix<float> image;
    CornerPyramidLevels levels;
    Matrix<float> response;
    Matrix<short> marks;
    Matrix<float> gradX;
    Matrix<float> gradY;
    Matrix<float> responseMax;
    std::vector<IndexPair> pairs;
    int width;
    int height;
    bool lowByteInput;
    std::vector<CornerRecord> corners;
    std::vector<TriangleIndex> triangles;
    int bucketOff = 0;
    CornerPyramidScales levelScale{};

private:
    void convert(const uint16_t* pixels);
    void makeGradients();
    void computeResponse(float threshold, int cornerMode);

    std::vector<CornerCandidate> candidates;
};
