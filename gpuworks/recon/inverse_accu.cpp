// reconData::applyInverseAccu: the result moved into the frame of the
// middle stored slice.
#include "ConsoleLine.h"
#include "frame_change.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "slice_transform_estimate.h"
#include "trace_line.h"
#include "transform_compose.h"

void reconData::applyInverseAccu() {
    // Empty entries are left out first, so the middle is counted among stored slices only: of 4 or
    // 5 slices, index 2 is taken.
    std::vector<const sliceData*> rset;
    for (const std::unique_ptr<sliceData>& stored : sets)
        if (stored != nullptr) rset.push_back(stored.get());
    // Nothing stored, no frame to move into.
    if (rset.empty()) return;

    pointCloudResult& result = *cloudResults;
    Matrix<double> T;
    estimateSliceTransform(*this, *rset[rset.size() / 2], T);
    // Points take A and cameras take its inverse. The two must change together, or cameras and
    // points would end up in different frames. bigPointTable holds points of its own and needs the
    // same move as result.bigBpData.
    const Matrix<double> A = invertedMatrix(T);
    const Matrix<double> Ainverse = invertedMatrix(A);
    printMatrix("inv_ accu", Ainverse);
    transformPointList(result.bigBpData, A);
    transformPointList(bigPointTable, A);
    trace_text("apply ok");
    multiplyCameraMatrices(result.matrices, Ainverse);
    traceValue(result.bigBpData.size(), " cloudResults->bigBpData.size()");
    traceValue(result.matrices.size(), " cloudResults->matrices.size()");
}
