#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GPUBase.h"
#include "Matrix.h"
#include "delaunay.h"
#include "projection_programs.h"
#include "psv.h"
#include "vectors.h"

class cPointRecon;

// What flush hands the end of a stream to (installReconstruction,
// installMeshing replace them). Until the reconstruction run installs its
// entry, it throws a text saying it is not built, which flush reports; the
// meshing entry makes the image store of the cloud's file names and runs
// bpAll3PoissonCPU.
struct ReconstructionEntry {
    // Mode 1, after finalizeRead: the image store and the initial angle
    // sweep, which leaves "status" in the end item.
    std::function<void(cPointRecon& step, psv& endItem)> startRun;
    // Mode 1: the refinement passes on the outgoing item, which receives
    // "status" and "pns".
    std::function<void(cPointRecon& step, psv& out)> defRun;
};
// Mode 2: the image store and the meshing pass, which fills the step's mesh
// lists.
using MeshingEntry = std::function<void(cPointRecon& step)>;

// Step "cpointrecon": turns the registration records ("nsdata") of a stream
// into a reconstruction, or a point cloud ("pns") into a mesh ("tria").
//
// Modes, set by the data items (the last one wins): 0 nothing yet, 1
// records, 2 a point cloud, 3 a mesh (only noted). putData collects the
// records into pointRef (dropping broken frames, "factor" below 0.3), reads
// a "pns" into cloudResults and passes every item on without what it took;
// flush reconstructs (mode 1 with tracks) or meshes (mode 2), sends one
// result item, prints the timing line and passes the end item on.
//
// The step owns the process-wide state of the reconstruction while it lives:
// its init installs its parameters and debug switch (recon_context.h) and
// makes pointRef and cloudResults anew; its destructor frees them. A process
// holds at most one such step: making a second one while one lives throws.
// GPU programs and texture arrays are made by the GPU passes on the stage's
// context and released with the step (GPUBase's rule), as is the run's image
// store (imageRef). Runs on its stage's thread only.
class cPointRecon : public GPUBase {
public:
    // Throws "cpointrecon: a process runs one reconstruction step, and one
    // exists already" while another lives; resets pointRef and cloudResults.
    cPointRecon();
    ~cPointRecon() override;

    const char* className() override;
    // Required: "params", "dataX", "dataY" and params "recon.initSeg"
    // "firstView" and "maxViews" (Int); the keys of the progress items
    // ("recon.iterate": Float "maxPointTransLen", Int "mergeCameras" of 0 or
    // more, Float "cross_add") and those of reconData. params "iDebugMode"
    // (Int) is the debug switch, 0 when absent. A missing key throws "[%s]
    // not found", one of another type is refused naming it.
    void init(psv& header) override;
    // Records: "firstView" records with "btouch" are skipped (-1 as 0), then
    // at most "maxViews" are taken (0 or less: all). A "factor" below 0.3
    // (strictly; a missing or unreadable one is 1.0, NaN is not below) marks
    // a broken frame: with 9 images or fewer taken the state is cleared and
    // this record and the next three with "btouch" are skipped, the count of
    // maxViews starting again; later, nothing more is taken. A record
    // without "btouch" takes no part in the counts. A "pns" that
    // pointCloudResult::read refuses throws, and the item goes no further.
    void putData(psv& item) override;
    // A failure of the reconstruction or the meshing is reported with the
    // step's name and counted (the run ends with a failure); no result is
    // sent, and the timing line and the end item follow as always.
    void flush(psv& item) override;

    // Prints "<text> mess" (the text right-aligned in 15), keeps the text in
    // statusText and stores it as "status" of `item` (progress_items.h).
    std::string sendStatus(psv& item, int iteration);
    // The meshing pass (meshing_pass.h) on cloudResults with the image store
    // imageRef and params "meshing": fills the mesh lists, which stay as
    // they were when the pass fails (the failure is thrown). Needs the
    // stage's GPU context on the calling thread.
    void bpAll3PoissonCPU();
    // Sends a data item: a copy of `templ` with "eventType" 1002 and a new
    // "visu" of the run's points (a "visu" it held is replaced). A failure
    // while making it prints " err defun " and the text and the item goes on
    // as far as it was made; a failure of the next step prints " putNext
    // defun " and the text, without a line end. Both are counted.
    void putPoints(psv& templ);
    // The points and camera centres seen from the current slice into
    // "tTest.ply", written only with the debug switch on (computed always).
    void saveTestPly();

    // Replace the entries of flush; each returns the one it replaced.
    static ReconstructionEntry installReconstruction(ReconstructionEntry entry);
    static MeshingEntry installMeshing(MeshingEntry entry);

    // The programs and texture arrays of the GPU passes (depth projection,
    // mesh colouring), made by them on the stage's context.
    ProjectionGpu gpuPasses;
    int32_t dataX = 0;
    int32_t dataY = 0;
    int32_t inputMode = 0;
    // The mesh of the meshing pass: vertices, one colour (0 .. 255) per
    // triangle, triangles as vertex indices.
    std::vector<Point3d> meshVertices;
    std::vector<Point3d> meshTriColors;
    std::vector<TriangleIndex> meshIndices;
    // Error of the refinement over the current sweep and of the last sweep.
    float accError = 0.0f;
    float sweepError = 0.0f;
    std::string statusText;
    // Records with "btouch" still to skip, and still to take (with maxViews > 0).
    int32_t viewsToSkip = 0;
    int32_t viewsLeft = 0;
    // A deep copy of the header's "params", installed as the core's.
    psv params;

private:
    // A frame's "factor" below 0.3: clears the state or stops reading.
    void brokenFrame();
    // Counts a record with "btouch" and takes it when the counts admit it.
    void countRecord(const psv& record);
    void reconstruct(psv& endItem);
    void mesh(psv& endItem);
    // Called in a catch block: the failure, after the step's name, as a
    // counted failure line.
    void reportFailure();
    // The current slice's transform onto the common frame.
    Matrix<double> currentSliceTransform() const;

    int32_t maxViews = 0;
    bool setUp = false;
};
