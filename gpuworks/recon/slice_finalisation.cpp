// reconData::finalizeSlice: the current slice stored, and the common frame
// rebuilt from every stored slice in the frame of the current one.
#include "slice_finalisation.h"

#include <cmath>
#include <string>
#include <vector>

#include "common_tables.h"
#include "err.h"
#include "invariant.h"
#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "recon_trace.h"
#include "slice_transform_estimate.h"
#include "slice_transforms.h"
#include "transform_compose.h"

namespace {

// Upper limit, in degrees, on one change of the slice angle, so that a large defect moves the
// field of view in small steps over several finalisations.
constexpr double kLargestAngleStep = 0.02;

int cameraCount(const sliceData& slice) { return static_cast<int>(slice.cid.size()); }

int middleImage(const sliceData& slice) { return slice.cid[slice.cid.size() / 2].imageIndex; }

// Writes stored slice S (position s) into the common frame with M: the
// leading inlier share of its points where its tracks have none yet, its
// camera centres, its camera matrices pose M^-1 and its back-projection
// points.
void writeSlice(reconData& state, pointCloudResult& result, const sliceData& S,
                const Matrix<double>& M, int s) {
    // Each point needs its track id, and bpData and bpDataColor run in parallel; the loops below
    // index one list by the size of the other.
    INVARIANT(S.hashindices.size() >= S.GlobRes.size() && S.bpData.size() == S.bpDataColor.size());
    const std::vector<Point3d> P = transformPoints(M, S.GlobRes);
    // The limit stays fractional: 10 points with a share of 0.25 give 2.5, so j = 0, 1 and 2 pass
    // and three points are written. pairsOf applies the same test when it picks points for a fit.
    const float limit = static_cast<float>(P.size()) * state.inlierShare;
    for (size_t j = 0; j < P.size() && static_cast<float>(j) < limit; ++j) {
        const int32_t t = S.hashindices[j];
        INVARIANT(t >= 0 && static_cast<size_t>(t) < state.bigPointTable.size());
        // The first slice to place a track keeps it. Both walks write the current slice first and
        // move outward, so its points win over those of its neighbours, and nearer slices win over
        // farther ones on the same side.
        if (state.bigPointTableIsNCort[t] != 0) continue;
        state.bigPointTable[t] = P[j];
        state.pointSlice[t] = s;
        state.bigPointTableIsNCort[t] = 1;
    }
    // Points move by M, so the poses take M^-1 on the right: (pose M^-1)(M x) = pose x, and each
    // camera still sees its slice's points where it did before.
    const Matrix<double> Minverse = invertedMatrix(M);
    for (const camRecord& camera : S.cid) {
        INVARIANT(camera.imageIndex >= 0 &&
                  static_cast<size_t>(camera.imageIndex) < state.bigCamTable.size());
        // Unlike the points, a centre is overwritten: an image shared by several slices ends with
        // the centre from the slice written last, while matrices keeps one pose per slice.
        // matrices[s] and matind[s] grow together and must start empty.
        state.bigCamTable[camera.imageIndex] = transformPoint(M, camera.centre);
        result.matrices[s].push_back(multiply(camera.pose, Minverse));
        result.matind[s].push_back(camera.imageIndex);
    }
    for (size_t k = 0; k < S.bpData.size(); ++k) {
        result.bigBpData.push_back(transformPoint(M, S.bpData[k]));
        result.bigBpDataColor.push_back(S.bpDataColor[k]);
        result.bigBpDataSlice.push_back(s);
    }
}

// M := M T^-1.
void chain(Matrix<double>& M, const Matrix<double>& T) { M = multiply(M, invertedMatrix(T)); }

// The angle defect sum and count of the walks.
struct AngleDefect {
    // Residuals are weighted by camera count: 0.01 from 8 cameras and 0.04 from 4 give sum 0.24
    // and count 12, a mean of 0.02.
    float sum = 0.0f;
    int count = 0;
    void add(float e, const sliceData& slice) {
        count += cameraCount(slice);
        sum += e * static_cast<float>(cameraCount(slice));
    }
};

// Chained walks from cs: forward through the forward transforms, backward
// through the backward ones; only cs's two transforms are fitted anew.
void chainedWalks(reconData& state, pointCloudResult& result, const std::vector<sliceData*>& rset,
                  int cs, AngleDefect& defect) {
    const int last = static_cast<int>(rset.size()) - 1;
    Matrix<double> M = identityMatrix(4);
    for (int i = cs; i <= last; ++i) {
        writeSlice(state, result, *rset[i], M, i);
        if (i == last) break;
        sliceData& S = *rset[i];
        // Only the slice just stored has changed, so its transform is refitted; the slices farther
        // out reuse the transform and residual they hold.
        if (i == cs) {
            int pairs = 0;
            S.toNextResidual = estimateSlicePairTransform(state, S, *rset[cs + 1], S.toNext, pairs);
        }
        chain(M, S.toNext);
        defect.add(S.toNextResidual, S);
    }
    // The backward walk starts again from the identity because the current slice defines the
    // common frame.
    M = identityMatrix(4);
    for (int j = cs; j >= 1; --j) {
        sliceData& S = *rset[j];
        if (j == cs) {
            int pairs = 0;
            S.toPrevResidual = estimateSlicePairTransform(state, S, *rset[cs - 1], S.toPrev, pairs);
        }
        chain(M, S.toPrev);
        // The backward residual enters with the opposite sign, so equal residuals in both
        // directions cancel when the camera counts match.
        defect.add(-S.toPrevResidual, S);
        // Written after chaining, since M only now belongs to slice j - 1; the forward walk writes
        // before it chains.
        writeSlice(state, result, *rset[j - 1], M, j - 1);
    }
}

// Direct fits from cs outward, each stored slice onto the points already
// placed; the defects of the two neighbours of cs count.
void directFits(reconData& state, pointCloudResult& result, const std::vector<sliceData*>& rset,
                int cs, AngleDefect& defect) {
    const int last = static_cast<int>(rset.size()) - 1;
    Matrix<double> M = identityMatrix(4);
    for (int i = cs; i <= last; ++i) {
        // The fit resets M itself, so nothing carries over from the previous slice; what links the
        // slices is the points already placed. For i = cs none are placed yet, the fit finds no
        // pairs and leaves the identity, and the current slice goes in unmoved.
        const float r = estimateSliceTransform(state, *rset[i], M);
        writeSlice(state, result, *rset[i], M, i);
        // The fit runs from the neighbour onto the current slice, the reverse of chainedWalks,
        // hence the reversed signs here and in the backward loop.
        if (i == cs + 1) defect.add(-r, *rset[i]);
    }
    M = identityMatrix(4);
    for (int j = cs - 1; j >= 0; --j) {
        const float r = estimateSliceTransform(state, *rset[j], M);
        writeSlice(state, result, *rset[j], M, j);
        if (j == cs - 1) defect.add(r, *rset[j]);
    }
}

}  // namespace

double nudgedSliceAngle(double angle, float delta, int angleStart, int angleStop) {
    const double d = delta;
    // The comparison is in double: a delta of 0.02f widens to slightly less than 0.02 and is added
    // as it is.
    if (std::fabs(d) >= kLargestAngleStep)
        angle += d > 0 ? kLargestAngleStep : -kLargestAngleStep;
    else
        angle += d;
    if (angle < angleStart * 0.5) angle = angleStart * 0.5;
    if (angle > angleStop * 1.5) angle = angleStop * 1.5;
    return angle;
}

void reconData::finalizeSlice() {
    debugText("finalizeSlice");
    INVARIANT(current != nullptr);
    sliceData& slice = *current;
    // A slice that is already stored ends here, without a rebuild of the common frame.
    if (!slice.unsaved) return;
    if (slice.cid.size() < 2)
        err("%s", ("finalizeSlice: slice " + std::to_string(sInd) + " has fewer than two cameras")
                      .c_str());
    // Cleared before the copy below, so the stored slice carries the cleared flag too.
    slice.unsaved = false;
    // The middle image is the slice's key in sets: images 3 to 7 give entry 5 / 2 = 2, image 5.
    // buildHashTables looks a stored slice up by the same image.
    const int mid = middleImage(slice);
    debugText("finalizeSlice 1");
    INVARIANT(mid >= 0 && static_cast<size_t>(mid) < sets.size());

    if (sets[mid] == nullptr)
        sets[mid] = std::make_unique<sliceData>(slice);
    else
        *sets[mid] = slice;

    // sets is indexed by middle image, so rset is in image order and its neighbours are the
    // nearest stored slices, whatever gaps lie between. The pointers stay owned by sets.
    std::vector<sliceData*> rset;
    for (const std::unique_ptr<sliceData>& stored : sets)
        if (stored != nullptr) {
            if (stored->cid.size() < 2)
                err("%s", ("finalizeSlice: the stored slice of middle image " +
                           std::to_string(stored->cid.empty() ? -1 : middleImage(*stored)) +
                           " has fewer than two cameras")
                              .c_str());
            rset.push_back(stored.get());
        }

    pointCloudResult& result = *cloudResults;
    result.matrices.assign(rset.size(), {});
    result.matind.assign(rset.size(), {});
    debugText("finalizeSlice 2");
    debugValue(rset.size(), " rset.size()");
    debugValue(bigPointTable.size(), " bigPointTable.size()");
    debugValue(bigPointTableIsNCort.size(), " bigPointTableIsNCort.size()");

    // The placed marks must be cleared before the walks: writeSlice skips marked tracks and
    // directFits pairs against them, so old marks would keep points of the previous frame.
    bigPointTable.assign(bigPointTable.size(), resetEntry());
    bigPointTableIsNCort.assign(bigPointTableIsNCort.size(), 0);
    debugValue(bigCamTable.size(), " bigCamTable.size()");
    bigCamTable.assign(bigCamTable.size(), resetEntry());
    debugText("finalizeSlice 2a");

    // rset holds the slice just stored, so it is never empty here.
    int cs = 0;
    for (size_t i = 0; i < rset.size(); ++i)
        if (middleImage(*rset[i]) == mid) cs = static_cast<int>(i);
    result.bigBpData.clear();
    result.bigBpDataColor.clear();
    result.bigBpDataSlice.clear();
    const int commonTrans = intKey(iterateBlock(), "commonTrans");
    debugText("finalizeSlice 3");
    AngleDefect defect;
    if (commonTrans == 0)
        chainedWalks(*this, result, rset, cs, defect);
    else
        directFits(*this, result, rset, cs, defect);

    debugValue(result.matrices.size(), " cloudResults->matrices.size()");
    const float angleCorrM = floatKey(iterateBlock(), "angleCorrM");
    const int angleStart = intKey(initSegBlock(), "angleStart");
    const int angleStop = intKey(initSegBlock(), "angleStop");
    // With a single stored slice neither walk adds a defect, the count stays 0 and the angle is
    // kept.
    if (defect.count > 0) {
        if (!result.fullRun) {
            // The step is four times the mean defect times angleCorrM: sum 0.03, count 12 and
            // angleCorrM 1 give 0.0025 * 4 = 0.01 degrees. It goes to the current slice only; the
            // stored copy was made earlier, and buildHashTables replaces its fov with DF_ANGLE on
            // reload.
            const float delta = static_cast<float>(
                (static_cast<double>(defect.sum) * 4.0 * angleCorrM) / defect.count);
            slice.fov = nudgedSliceAngle(slice.fov, delta, angleStart, angleStop);
        }
        result.DF_ANGLE = static_cast<float>(slice.fov);
        debugValue(defect.sum / static_cast<float>(defect.count), " AngleDefect/AngleDefectCnt");
    }

    debugValue(sets.size(), " sets.size()");
    debugValue(slice.GlobRes.size(), " current->GlobRes.size()");
    debugValue(slice.hashindices.size(), " current->hashindices.size()");
    debugValue(slice.superMedB.size(), " current->superMedB.size()");
    debugValue(slice.cid.size(), " current->cid.size()");

    // Set outside the defect branch as well, so a lone slice also hands on its angle;
    // buildHashTables starts new slices from these values.
    result.DF_ANGLE = static_cast<float>(slice.fov);
    result.center = Point2f{slice.centerX, slice.centerY};
    result.aspect = slice.aspect;

    debugText("findCenterMatrix ");
    findCenterMatrix();
    debugText("finalizeSlice end ");
}
