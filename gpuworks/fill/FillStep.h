#pragma once

#include <cstdint>

#include "FrameShape.h"
#include "StepFrame.h"
#include "cArray.h"
#include "event_type.h"
#include "fill_frame.h"
#include "psv.h"
#include "time_count.h"

// The frame of the fill steps and cpaint, over the step base Base (CPUBase or
// GPUBase). Frames are YUYV 4:2:2 in a u_1x16 array of dataY rows of dataX
// pixels: byte 2x of a row is the luma of pixel x, byte 2x + 1 the U (x even)
// or V (x odd) of its pair. The steps rewrite them in place.
//
// init: the step's own keys (readKeys, refusals included) are read before
// anything else, then the frame (read_fill_frame: "dataX" and "dataY" at
// least 1, a header without a known "dataFormat" marked 1004), then the
// step's resources are remade (remakeResources), every header anew; the
// header is passed on once. A step whose latest init failed part way counts
// as not set up until the next header succeeds.
// putData: every frame item is an error before the step is set up; its
// "handle" must name a u_1x16 array of dataX x dataY (checked_pixels, an error
// for the item naming the step, nothing written); the step works on the
// pixels in place (processFrame), then a deep copy of the item as it came
// (or, for a step that says so, the item itself) is passed on after the
// elapsed microseconds are added to `time`. Items without a frame pass on
// unchanged (StepFrame).
//
// Runs on its stage's thread only.
template <class Base>
class FillStep : public Base {
public:
    void init(psv& header) final {
        ready = false;
        readKeys(header);
        this->frame = read_fill_frame(header, this->stepName());
        dataX = this->frame.width;
        dataY = this->frame.height;
        remakeResources();
        ready = true;
        this->forward(header);
    }

    void putData(psv& item) final {
        const int64_t started = time_count();
        this->requireSetUp(ready);
        psv out = passesItself() ? item : deepCopy(item);
        cArray& pixels = checked_pixels(this->checkedHandle(item, this->frame), this->frame);
        processFrame(item, pixels);
        this->passTimed(out, started);
    }

protected:
    // `step`: the configuration name, used in every failure.
    explicit FillStep(const char* step) : step(step) {}

    StepFrame::FrameIntake frameIntake() const override {
        return {step, {fmt::u_1x16, fmt::u_1x16n}};
    }

    // Reads the step's keys into its members and refuses values it cannot use.
    virtual void readKeys(const psv& header) = 0;
    // Remakes what the step keeps for frames of dataX x dataY.
    virtual void remakeResources() = 0;
    // The step's work on the frame of `item`, its pixels in place.
    virtual void processFrame(psv& item, cArray& pixels) = 0;
    // Whether the item itself rather than a copy is passed on.
    virtual bool passesItself() const { return false; }

    int32_t dataX = 0;
    int32_t dataY = 0;

private:
    const char* step;
    bool ready = false;
};
