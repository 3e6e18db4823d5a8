/*
 * Applies one frame change to the point lists and the camera matrices; both halves must run
 * together, since points moved without their matrices would project elsewhere.
 */
#include "frame_change.h"

#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "reconData.h"

void transformPointList(std::vector<Point3d>& points, const Matrix<double>& G) {
    points = transformPoints(G, points);
}

// Ginverse must already be inverted: for a G shifting x by 1, it takes 3 back to 2 before P
// applies.
void multiplyCameraMatrices(std::vector<std::vector<Matrix<double>>>& groups,
                            const Matrix<double>& Ginverse) {
    for (std::vector<Matrix<double>>& group : groups)
        for (Matrix<double>& P : group) P = multiply(P, Ginverse);
}

void changeCommonFrame(reconData& state, pointCloudResult& result, const Matrix<double>& G) {
    transformPointList(result.bigBpData, G);
    transformPointList(state.bigPointTable, G);
    transformPointList(state.bigCamTable, G);
    multiplyCameraMatrices(result.matrices, invertedMatrix(G));
}
