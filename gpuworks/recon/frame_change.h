#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

class reconData;
class pointCloudResult;

// A change of the common frame by a 4 x 4 G (conventions of camRecord.h):
// every point p becomes G (p, 1) without a division (the placeholders of
// common_tables.h included), every camera matrix P becomes P G^-1, so each
// product P X stays as it was. Step's thread; nothing is checked but the
// shapes of the matrix products.

// points[i] := G points[i], undivided.
void transformPointList(std::vector<Point3d>& points, const Matrix<double>& G);

// Every matrix P of every group := P Ginverse.
void multiplyCameraMatrices(std::vector<std::vector<Matrix<double>>>& groups,
                            const Matrix<double>& Ginverse);

// The whole change: the result points (bigBpData), bigPointTable and
// bigCamTable by G, then every camera matrix of `result` by
// invertedMatrix(G).
void changeCommonFrame(reconData& state, pointCloudResult& result, const Matrix<double>& G);
