#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "block_pool.h"
#include "recon_random.h"
#include "sliceData.h"
#include "trackPoint.h"
#include "vectors.h"

class psv;

// The state of one reconstruction run (reached through pointRef,
// recon_context.h; conventions of camRecord.h): the tracks gathered from the
// per-frame registration records, the per-track and per-image tables, the
// slice map and the slice being refined (current). Filled by addFrame
// (track_gathering.cpp) record by record, then once by finalizeRead
// (segment_map.cpp); the correspondences (correspondences.cpp) and the
// refinement stages work on current.
//
// Track t covers the consecutive images firstImage[t] .. firstImage[t] +
// vtable[t].size() - 1: observation k lies in image firstImage[t] + k.
// Read observations through observation(), which answers "missing" outside
// that span.
//
// Runs on the step's thread; the parallel regions of the stages only read it
// (the pixel refinement writes observations through observation()). Owns its
// tracks, slices and tables. Not copyable.
class reconData {
public:
    // Reads "inliersPerc" (Float, 0 to 100) and "maxPoints" (Int) of the
    // block "iterate": a missing key throws "[%s] not found", a value outside
    // 0 to 100 "[inliersPerc] outside 0 to 100". W and H are set by the
    // caller.
    reconData();
    reconData(const reconData&) = delete;
    reconData& operator=(const reconData&) = delete;
    ~reconData();

    // Forgets every image: no tracks, every hash free, image count 0, the
    // file names of cloudResults emptied. The other tables stay (they are
    // still empty while records are gathered).
    void clear();

    // Takes one "nsdata" record: its file name and one observation per
    // point, opening and closing tracks by hash. The record is checked whole
    // first: a missing or mistyped member, "hash" or "coord" shorter than
    // "btouch" asks, a hash outside 0 .. 99999 or a hash given twice prints
    // its line and throws a text naming the member and the value, with
    // nothing of the record taken. A record that leaves out an open hash
    // leaves not-seen markers in that track's missing images.
    void addFrame(const psv& record);

    // Once, after the last record: drops short or static tracks, makes the
    // slice map, chooses the starting slice and the camera step, sizes the
    // tables and makes current. Throws (after its lines) a missing or
    // mistyped "initSeg" key, "[forceSegSize] below -1", no track left or
    // none reaching a segment start, and "too short midlen" (no slice of two
    // or more cameras, or a middle length below 3).
    void finalizeRead();

    // Lists in current->hashindicesC the tracks whose span covers at least
    // max(4, cameras / 4) cameras of current (none without cameras).
    void makeCorteg();
    // While correction is on: one point per track of hashindicesC nearest to
    // its rays from the cameras of current (makeCorteg first when the list is
    // empty); does nothing but time itself while correction is off.
    void bpCorteg();
    // bpCorteg, then bpData := the points of bpPoints in front of the middle
    // camera, coloured (255, 255, 0); empty without cameras.
    void makeBpData();
    // Centre of camera k of `slice` from the usable points[i] that its image
    // shows (track tracks[i]), by robustCameraCenterP3P with the scales and
    // principal point of camera k of current. No caller in the system.
    Point3d cameraCentreFromTracks(const sliceData& slice, const std::vector<Point3d>& points,
                                   const std::vector<int32_t>& tracks, int k,
                                   double* bestScore) const;

    // The observation of track t in image `image`, null outside the track's
    // span; t must be a track.
    const trackPoint* observation(int t, int image) const;
    trackPoint* observation(int t, int image);
    // As the stages read it: false outside the span or where the point was not
    // seen (x <= -2000); else the position, lens-corrected with the forward
    // coefficients while correction is on.
    bool seenObservation(int t, int image, Point2f& xy) const;
    // seenObservation with the corrected x still above the marker: the
    // refinement stages' "present" observation.
    bool presentObservation(int t, int image, Point2f& xy) const;

    // One refinement iteration of current (iterate.cpp): the stages in their
    // order, the slice error added to `accumulator` (1000 for NaN), unusable
    // points reset with 0.05 each, then the pixel refinement when configured
    // (refinement_stages.h). A slice without cameras ends with an error of
    // NaN (1000 added). Throws a missing "iters" (after the opening stages)
    // and every error of a stage.
    void iterate(float& accumulator);

    // The slice walk (slice_tables.cpp). stepSlice moves sInd one slice
    // forward (direction > 0), back (< 0) or not at all, clamped to the
    // slices; 1 when the move reached or passed an end, else 0; then builds
    // the tables of slice sInd. buildHashTables(s) makes current slice s: the
    // stored copy of its middle camera's image when it has the same camera
    // count ("USE_OLD!"), else new cameras with identity poses and the tracks
    // that span the slice ("make new!"); the slice angle, aspect and centre
    // of cloudResults; its points from bigPointTable (the reset entry where
    // none), ordered by distance from the origin, the tsize = min(float(N)
    // inlierShare, good) near ones shuffled (TinyMT32 seeded from
    // reconMicroseconds) and the leading min(tsize', maxPoints, good) of them
    // into superMedB, GlobRes emptied; with tsize 10 or less, setSliceFov at
    // the slice angle instead. good is the sorted position of the last point
    // nearer than 100000 (0 for none). Prints " cams <n> ". A slice of fewer
    // than two cameras is refused naming it. Returns 0.
    int stepSlice(int direction);
    int buildHashTables(int slice);
    // current's angle := fov (applied to its cameras), its back-projection
    // points emptied, its tracks ordered by how far they move between its
    // first and last cameras (descending, ties by the larger id) and GlobRes
    // one point per track on the cone z = -sqrt(u^2 + v^2) of its normalised
    // position (u, v) in the middle camera (both divided by W); superMedB its
    // leading min(float(N) inlierShare, maxPoints) points.
    void setSliceFov(float fov);

    // Stores current (once per build: its unsaved flag) under the image of
    // its middle camera and rebuilds bigPointTable, bigCamTable, the result
    // points and camera matrices of cloudResults from every stored slice in
    // current's frame (slice_finalisation.cpp): chained through the
    // neighbour transforms (current's two fitted anew) or, with
    // "commonTrans", fitted directly onto the points placed so far; the first
    // write of a track wins, in the order current, later, earlier. Moves
    // the slice angle by the angle defect (at most 0.02, within
    // [angleStart / 2, 1.5 angleStop]) unless fullRun, hands current's
    // camera model to cloudResults and ends with findCenterMatrix. Reads
    // "commonTrans", "angleCorrM", "angleStart" and "angleStop" (required).
    void finalizeSlice();
    // Moves bigBpData and bigPointTable by A = T^-1, T the fit of the middle
    // stored slice (entry count / 2) onto bigPointTable
    // (estimateSliceTransform), and every camera matrix P to P A^-1, so P X
    // stays (inverse_accu.cpp). Prints "inv_ accu" and T, "apply ok" and the
    // sizes of bigBpData and matrices. Does nothing with nothing stored.
    void applyInverseAccu();
    // The frame of the dominant plane (dominant_plane.h) of the entries of
    // bigPointTable and bigCamTable of norm below 1000 applied to the common
    // frame, when both are found.
    void findCenterMatrix();

    // Nothing; called once after the refinement passes.
    void endIterations() {}
    Point3d pointColorAt(int i) const { return pointColor[i]; }
    double unitScale() const { return 1.0; }

    // One list of observations per track.
    std::vector<std::vector<trackPoint>> vtable;
    std::vector<int32_t> firstImage;
    // Registration hash (0 .. 99999) -> open track, -1 for none.
    std::vector<int32_t> hashToTrack;
    std::vector<int32_t> trackId;
    // Per track: its point in the common frame, how often slices set it, the
    // stored slice that wrote it (the writer, -1 for none) and its colour.
    std::vector<Point3d> bigPointTable;
    std::vector<int32_t> bigPointTableIsNCort;
    std::vector<int32_t> pointSlice;
    std::vector<Point3d> pointColor;
    // Per image: its camera centre in the common frame.
    std::vector<Point3d> bigCamTable;
    // Per slice: first image and length in images.
    std::vector<int32_t> mapStart;
    std::vector<int32_t> mapLen;
    // Per image: the stored copy of the slice whose middle camera it is.
    std::vector<std::unique_ptr<sliceData>> sets;
    std::unique_ptr<sliceData> current;
    int32_t countCameras = 0;
    int32_t trackCount = 0;
    // Camera stride: every camsInc-th image of a slice is a camera.
    int32_t camsInc = 0;
    int32_t W = 0;
    int32_t H = 0;
    int32_t sInd = 0;
    float inlierShare = 0.0f;
    int32_t maxPoints = 0;
    // The draws of the dominant-plane search and the plane fit.
    ReconRandom random;
    // The threads of the stages' parallel regions (four by default).
    BlockPool blocks;

private:
    // Per hash: the number of the last record that listed it (duplicate
    // check); records are numbered by every call of addFrame.
    std::vector<int32_t> hashListedIn;
    int32_t recordsChecked = 0;
};

// p / |p|; (0, 0, 0) when the length is not above 0 (NaN included).
Point3d unitVector(const Point3d& p);
