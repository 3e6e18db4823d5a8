#pragma once

#include <string>

#include "Matrix.h"
#include "mesh_item.h"

class psv;
class reconData;
class pointCloudResult;

// The progress the reconstruction step reports between slice moves: the
// status text and the coloured points of a "visu" item. Both read the run's
// state (pointRef, cloudResults) on the step's thread while no parallel
// region runs; neither changes it.

// "angle=%.2f iter %d deviation %.2f div %d " with the angle of the current
// slice (degrees), `iteration`, sweepError / D in single precision (D the
// slice count - 1 when that is above 0, else 1) and the camera stride.
std::string progressStatus(const reconData& state, int iteration, float sweepError);

// Sets the String "status" of `item` to `text`, declaring it when missing.
// "MustBe pnt " for an item that is no struct.
void storeStatus(psv& item, const std::string& text);

// The points a "visu" item shows, in this order:
//   1 GlobRes of the current slice mapped by T, shorter than 1000: white;
// and, only when the state holds a track:
//   2 bigCamTable, shorter than 1000: green;
//   3 bigPointTable, shorter than 1000: the track colour (truncated) when
//     shorter than maxPointTransLen, else red;
//   4 the result points of `result` with their colours (truncated);
//   5 the cameras of the current slice mapped by T: the first blue, the last
//     magenta (one camera: blue), the others white;
//   6 bpData of the current slice mapped by T with bpDataColor.
// Limits are strict; a NaN length is below none. With group 2 on, params
// "recon.iterate.maxPointTransLen" is read (a missing key throws "[%s] not
// found") and, when `result` holds a point, four value lines of its sizes
// are printed. The state must have a current slice.
ColouredPoints visuPoints(const reconData& state, const pointCloudResult& result,
                          const Matrix<double>& T);

// The "visu" value: "Points" and "Colors" (Float, 3 x n x 1) of the points,
// or an empty struct when there is none.
psv visuValue(const ColouredPoints& points);
