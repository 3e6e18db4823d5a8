#pragma once

class psv;

// What the reconstruction run and the initial angle sweep drive, one call
// each (reconstruction_run.h, angle_sweep.h): the core's slice walk and
// refinement on pointRef, and the outputs of the step. The step supplies
// the real ones; tests put recording ones in their place. Called on the
// step's thread only.
class RunParts {
public:
    virtual ~RunParts() = default;

    // The core (reconData's members of the same names).
    virtual void finalizeSlice() = 0;
    // 1 when the move reached or passed an end of the slice range, else 0.
    virtual int stepSlice(int direction) = 0;
    virtual void setSliceFov(float fov) = 0;
    virtual void iterate(float& accumulator) = 0;
    virtual void makeBpData() = 0;
    virtual void bundleAdjust() = 0;
    virtual void applyInverseAccu() = 0;
    // The debug files "k47_full.nvm" and "bData.ply" (written only with the
    // debug switch on; the run calls these only then).
    virtual void writeNvm() = 0;
    virtual void writeColoredPly() = 0;

    // The step: "status" into `item`, a "visu" item sent with `item` as its
    // template, "tTest.ply" (the writer checks the debug switch), the depth
    // projection of the current slice's pictures, and "pns" into `item`.
    virtual void sendStatus(psv& item, int iteration) = 0;
    virtual void putPoints(psv& item) = 0;
    virtual void saveTestPly() = 0;
    virtual void projectDepth() = 0;
    virtual void saveResult(psv& item) = 0;
    // The step's error of the current sweep and of the last one.
    virtual float& accError() = 0;
    virtual float& sweepError() = 0;
};
