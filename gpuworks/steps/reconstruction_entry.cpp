/*
 * Connects the reconstruction algorithms to the step and to the shared objects they work on. Two
 * callbacks wrap the step in a StepRunParts and hand it to the initial sweep or to the refinement,
 * which reach slices, output files and status items through that interface. The first callback has
 * to run before the second, since it installs the bundle adjustment and makes the image store.
 */
#include "reconstruction_entry.h"

#include "ConsoleLine.h"
#include "angle_sweep.h"
#include "bundle_adjust.h"
#include "bundle_adjust_hook.h"
#include "depth_projection.h"
#include "handles.h"
#include "image_store.h"
#include "nvm_writer.h"
#include "ply_point_writers.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "recon_context.h"
#include "reconstruction_run.h"
#include "run_parts.h"

namespace {

// Each picture the passes found unreadable since the last call: a line
// naming it, counted as a failure the run went on from.
void reportUnreadablePictures(imageStore& store) {
    for (int index : store.takeUnreadable()) {
        ConsoleLine() << "cpointrecon: picture " << store.names[static_cast<size_t>(index)]
                      << " cannot be read; the points it colours stay white\n";
        noteFailureGoneOn();
    }
}

// The run's parts on pointRef, cloudResults and the step.
class StepRunParts final : public RunParts {
public:
    // Holds the step by reference, so the step must outlive this object; the callbacks below make
    // one on the stack for a single call.
    explicit StepRunParts(cPointRecon& step) : step(step) {}

    void finalizeSlice() override { pointRef->finalizeSlice(); }
    int stepSlice(int direction) override { return pointRef->stepSlice(direction); }
    void setSliceFov(float fov) override { pointRef->setSliceFov(fov); }
    void iterate(float& accumulator) override { pointRef->iterate(accumulator); }
    void makeBpData() override { pointRef->makeBpData(); }
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no argument.
    void bundleAdjust() override { ::bundleAdjust(*pointRef); }
    void applyInverseAccu() override { pointRef->applyInverseAccu(); }
    void writeNvm() override {
        // A failed write does not stop the run; it is only noted as a failure.
        if (!::writeNvm(*pointRef, "k47_full.nvm")) noteFailureGoneOn();
    }
    void writeColoredPly() override {
        if (!::writeColoredPly(*pointRef, "bData.ply")) noteFailureGoneOn();
    }

    void sendStatus(psv& item, int iteration) override { step.sendStatus(item, iteration); }
    void putPoints(psv& item) override { step.putPoints(item); }
    void saveTestPly() override { step.saveTestPly(); }
    void projectDepth() override {
        projectDepthGPU(step.gpuPasses, pointRef, *cloudResults, *imageRef);
        // Comes after the projection, so pictures found unreadable during it are reported within
        // the same call.
        reportUnreadablePictures(*imageRef);
    }
    void saveResult(psv& item) override { cloudResults->save(item); }
    // Returned by reference, so a caller can update the step's own field through the interface.
    float& accError() override { return step.accError; }
    float& sweepError() override { return step.sweepError; }

private:
    cPointRecon& step;
};

}  // namespace

ReconstructionEntry reconstructionRun() {
    return {[](cPointRecon& step, psv& endItem) {
                checkRunKeys();
                installBundleAdjustment();
                // Made before the sweep starts, because projectDepth, callable through parts,
                // dereferences imageRef.
                makeImageStore(cloudResults->filenames, step.dataX, step.dataY);
                StepRunParts parts(step);
                initAngle(*pointRef, *cloudResults, parts, endItem);
            },
            [](cPointRecon& step, psv& out) {
                StepRunParts parts(step);
                defRun(*pointRef, *cloudResults, parts, out);
            }};
}
