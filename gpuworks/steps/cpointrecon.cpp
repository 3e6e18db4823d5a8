/*
 * Gathers registration records into pointRef, or a point cloud into cloudResults, and turns them
 * into a result when the stream ends. init has to run first: it makes both objects anew and sets
 * the counters by which putData admits records. putData also sets inputMode, from which flush
 * chooses reconstruct or mesh. Both work through replaceable process-wide entries that receive the
 * step and call back into it; the default meshing entry runs bpAll3PoissonCPU, which fills the
 * lists that mesh then sends.
 */
#include "cpointrecon.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <iomanip>
#include <utility>

#include "ConsoleLine.h"
#include "cNameSpace.h"
#include "err.h"
#include "event_type.h"
#include "handles.h"
#include "header_keys.h"
#include "image_store.h"
#include "invariant.h"
#include "mesh_item.h"
#include "meshing_pass.h"
#include "ply_point_writers.h"
#include "pointCloudResult.h"
#include "progress_items.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "recon_trace.h"
#include "reconstruction_entry.h"
#include "slice_transform_estimate.h"
#include "trace_line.h"

namespace {

const char* const kStep = "cpointrecon";
constexpr float kBrokenFactor = 0.3f;
// Records skipped after a broken frame, and "practically all" after one late
// in the stream.
constexpr int32_t kSkipAfterBroken = 4;
constexpr int32_t kStopReading = 4000000;
constexpr int kLastImageOfBrokenStart = 9;

std::atomic<cPointRecon*> liveStep{nullptr};

// The static is built on first use, so an install works at any moment, even before the first step
// exists. It returns a reference because installReconstruction swaps the entry in place.
ReconstructionEntry& reconstructionEntry() {
    static ReconstructionEntry entry = reconstructionRun();
    return entry;
}

MeshingEntry& meshingEntry() {
    static MeshingEntry entry = [](cPointRecon& step) {
        // The store has to be made before the pass, since bpAll3PoissonCPU throws when imageRef is
        // null.
        makeImageStore(cloudResults->filenames, cloudResults->W, cloudResults->H);
        step.bpAll3PoissonCPU();
    };
    return entry;
}

// The item's top-level "factor"; 1.0 when it cannot be read as a Float.
float frameFactor(const psv& item) {
    psv factor;
    if (!item.find("factor", factor) || factor.type() != Float) return 1.0f;
    return factor.rFloat();
}

// The "int iDebugMode" of the parameters; 0 when absent.
int debugSwitch(const psv& header) {
    return optional_int(header, "params", "iDebugMode", 0, kStep);
}

// The keys the progress items read on every slice move, checked once.
void checkProgressKeys() {
    // The values are dropped; the reads are here for their throws, so that a bad key stops init
    // and not a slice move in the middle of a run.
    const psv& iterate = iterateBlock();
    floatKey(iterate, "maxPointTransLen");
    floatKey(iterate, "cross_add");
    require_at_least(kStep, "recon.iterate.mergeCameras", intKey(iterate, "mergeCameras"), 0);
}

Point3f asFloat(const Point3d& p) {
    return Point3f{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

}  // namespace

cPointRecon::cPointRecon() {
    cPointRecon* none = nullptr;
    // Claims the slot only if it is empty. A refused second step throws from its constructor, so
    // its destructor never runs and the living step keeps both the slot and the shared state.
    if (!liveStep.compare_exchange_strong(none, this))
        throw "cpointrecon: a process runs one reconstruction step, and one exists already";
    pointRef = nullptr;
    cloudResults = nullptr;
    params.init(Struct);
}

cPointRecon::~cPointRecon() {
    releaseImageStore();
    delete pointRef;
    pointRef = nullptr;
    delete cloudResults;
    cloudResults = nullptr;
    setReconParams(psv());
    // Given back last: until here a new step is refused, so none can set up shared state that this
    // destructor would then free.
    liveStep.store(nullptr);
}

const char* cPointRecon::className() { return "cPointRecon"; }

ReconstructionEntry cPointRecon::installReconstruction(ReconstructionEntry entry) {
    return std::exchange(reconstructionEntry(), std::move(entry));
}

MeshingEntry cPointRecon::installMeshing(MeshingEntry entry) {
    return std::exchange(meshingEntry(), std::move(entry));
}

void cPointRecon::init(psv& header) {
    const psv& given = setup_group(header, "params", kStep);
    readFrameSize(header);
    const int debug = debugSwitch(header);
    psv copy;
    copy.init(Struct);
    copy.rNs().dup(given.rNs());

    // Must precede the checks below: initSegBlock and iterateBlock take no header and read the
    // installed parameters.
    setReconParams(copy);
    const int firstView = intKey(initSegBlock(), "firstView");
    const int views = intKey(initSegBlock(), "maxViews");
    checkProgressKeys();
    checkMeshingKeys(copy);
    setDebugMode(debug);
    // Made before any member is replaced, so a throw up to this point leaves the counters,
    // pointRef and cloudResults as they were.
    std::unique_ptr<reconData> state(new reconData());

    params = copy;
    inputMode = 0;
    meshVertices.clear();
    meshTriColors.clear();
    meshIndices.clear();
    viewsToSkip = firstView == -1 ? 0 : firstView;
    maxViews = views;
    viewsLeft = views;
    dataX = frame.width;
    dataY = frame.height;
    delete pointRef;
    pointRef = state.release();
    pointRef->W = dataX;
    pointRef->H = dataY;
    delete cloudResults;
    cloudResults = new pointCloudResult(dataX, dataY);
    setUp = true;
    if (getDebugMode()) header.print("in_init::");
    forward(header);
}

void cPointRecon::putData(psv& item) {
    requireSetUp(setUp);
    // A deep copy, so that the removals below don't reach the sender's item.
    psv out = deepCopy(item);
    psv record;
    if (out.find("nsdata", record)) {
        inputMode = 1;
        if (record.type() != Struct) err("%s", "cpointrecon: [nsdata] is no Struct");
        // Comes before countRecord so that the broken record itself uses up the first of the skips
        // set here.
        if (static_cast<double>(frameFactor(out)) < kBrokenFactor) brokenFrame();
        if (record.isFound("btouch")) countRecord(record);
        out.remove("nsdata", true);
        if (getDebugMode()) out.print("out::");
    }
    psv pns;
    if (out.find("pns", pns)) {
        inputMode = 2;
        cloudResults->read(pns);
        out.remove("pns", true);
    }
    // Tested last, so an item holding several of the three keys ends in the highest mode.
    if (out.isFound("tria")) inputMode = 3;
    forward(out);
}

void cPointRecon::brokenFrame() {
    if (pointRef->countCameras <= kLastImageOfBrokenStart) {
        pointRef->clear();
        trace_text("seems broken first images ,clear");
        viewsToSkip = kSkipAfterBroken;
        viewsLeft = maxViews;
    } else {
        viewsToSkip = kStopReading;
        trace_text("seems broken end images ,stop read");
    }
}

void cPointRecon::countRecord(const psv& record) {
    // Stops at -1, which means "taking". With viewsToSkip 2 the records see 1, 0 and -1: two are
    // skipped and the third is taken. After a broken start the 4 covers this record and three
    // more.
    if (viewsToSkip >= 0) --viewsToSkip;
    if (viewsToSkip >= 0) return;
    if (maxViews > 0) {
        if (viewsLeft <= 0) return;
        --viewsLeft;
    }
    pointRef->addFrame(record);
}

void cPointRecon::flush(psv& item) {
    // pointRef is null when no init came before; the count is then 0 and nothing is reconstructed.
    const size_t tracks = pointRef != nullptr ? pointRef->vtable.size() : 0;
    traceValue(tracks, " pointRef->vtable.size()");
    item.print("flush::");
    if (item.isFound("nsdata")) item.remove("nsdata", true);
    try {
        if (inputMode == 1 && tracks > 0) reconstruct(item);
        if (inputMode == 2) mesh(item);
    } catch (...) {
        reportFailure();
    }
    // Outside the try block, so the end item is passed on after a reported failure as well.
    StepBase::flush(item);
}

void cPointRecon::reconstruct(psv& endItem) {
    trace_text("pointRef->finalizeRead");
    pointRef->finalizeRead();
    const ReconstructionEntry& run = reconstructionEntry();
    run.startRun(*this, endItem);
    // Copied after startRun so that the "status" it leaves in the end item travels with the
    // result. Only the copy becomes a data item; endItem keeps its own event type.
    psv out = deepCopy(endItem);
    setEventType(out, CT_DATA);
    trace_text("defRun GO");
    run.defRun(*this, out);
    trace_text("defRun OK");
    forward(out);
    trace_text("putNext(out) OK");
}

void cPointRecon::mesh(psv& endItem) {
    meshingEntry()(*this);
    // An empty mesh is no failure: no result is sent, and the end item follows alone.
    if (meshVertices.empty()) return;
    TriangleMesh mesh;
    for (const Point3d& v : meshVertices) mesh.vertices.push_back(asFloat(v));
    for (const Point3d& c : meshTriColors) mesh.colours.push_back(asFloat(c));
    mesh.triangles = meshIndices;
    psv out = deepCopy(endItem);
    setEventType(out, CT_DATA);
    out.declare("tria", mesh_value(mesh).rNs(), true);
    if (getDebugMode()) out.print("out::");
    forward(out);
}

void cPointRecon::reportFailure() {
    std::string text;
    try {
        // Rethrows the exception being handled to sort it by type, which is valid only while a
        // catch block is active.
        throw;
    } catch (const char* thrown) {
        text = thrown != nullptr ? thrown : "";
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "a failure without a text";
    }
    try {
        // The text goes in as an argument, so a percent sign in it is not read as a format. When
        // err throws, the catch below lets flush carry on.
        err("%s", (std::string(kStep) + ": " + text).c_str());
    } catch (const char*) {
        goOnAfterFailure();
    }
}

std::string cPointRecon::sendStatus(psv& item, int iteration) {
    const std::string text = progressStatus(*pointRef, iteration, sweepError);
    ConsoleLine() << std::setw(15) << text << " mess\n";
    statusText = text;
    storeStatus(item, text);
    return text;
}

void cPointRecon::bpAll3PoissonCPU() {
    requireSetUp(setUp);
    if (imageRef == nullptr) throw "bpAll3PoissonCPU: no image store";
    MeshingResult mesh =
        meshPointCloud(gpuPasses, *cloudResults, *imageRef, pointRef->blocks, params);
    // Swapped in only once the whole pass has returned, so a throw above leaves the earlier mesh
    // complete.
    meshVertices.swap(mesh.vertices);
    meshTriColors.swap(mesh.triangleColours);
    meshIndices.swap(mesh.triangles);
}

Matrix<double> cPointRecon::currentSliceTransform() const {
    INVARIANT(pointRef != nullptr && pointRef->current != nullptr);
    Matrix<double> T;
    estimateSliceTransform(*pointRef, *pointRef->current, T);
    return T;
}

void cPointRecon::putPoints(psv& templ) {
    psv out;
    out.init(Struct);
    try {
        if (templ.type() != Struct) throw "MustBe pnt ";
        out.rNs().dup(templ.rNs());
        // Computed before the event type and "visu" are touched: if it fails, the item goes on
        // with whatever the template held, an old "visu" included.
        const psv V = visuValue(visuPoints(*pointRef, *cloudResults, currentSliceTransform()));
        if (!out.isFound("eventType")) {
            out.print("out::");
            out.declare("eventType", static_cast<int>(CT_DATA), true);
        }
        setEventType(out, CT_DATA);
        if (out.isFound("visu")) {
            out.print("out::");
            out.remove("visu", true);
        }
        out.declare("visu", V.rNs(), true);
    } catch (const char* text) {
        ConsoleLine() << " err defun " << text << '\n';
        noteFailureGoneOn();
    } catch (...) {
        ConsoleLine() << " err defun \n";
        noteFailureGoneOn();
    }
    // A separate try block, so the item is forwarded even when making it failed; for a template
    // that is no Struct, that is an empty Struct.
    try {
        forward(out);
    } catch (const char* text) {
        ConsoleLine() << " putNext defun " << text << std::flush;
        noteFailureGoneOn();
    } catch (...) {
        ConsoleLine() << "  putNext defun " << std::flush;
        noteFailureGoneOn();
    }
}

void cPointRecon::saveTestPly() {
    if (pointRef == nullptr || pointRef->current == nullptr) return;
    const PlyPoints vertices = testPlyVertices(*pointRef, currentSliceTransform());
    // The switch is tested first, so with it off no file is written. A failed write is counted and
    // doesn't throw.
    if (getDebugMode() && !writePointPly(vertices, "tTest.ply")) noteFailureGoneOn();
}
