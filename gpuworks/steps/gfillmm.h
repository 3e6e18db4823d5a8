#pragma once

#include <memory>

#include "GpuFillStep.h"
#include "Matrix.h"

class TextureArray;

// Step "gfillmm": the luma, low-passed on the CPU, classified bright or dark
// against the middle of its local minimum and maximum (disc of radius ww) and
// smoothed within its class on the GPU, over two one-channel float textures
// (code 2). Modes: 0 `reps` rounds of a threshold pass (band 0) and three
// masked 3 x 3 fills; 1 `reps` class-mean passes; any other value one
// threshold pass of band `thresh`, written as 255 / 127 / 0 (mode 2) or as
// the class values truncated (0, 0, 1). Only the luma of the interior (a
// 2-pixel border kept, nothing on frames of 4 or fewer rows or columns) is
// written back. Keys, each a group of its own, in this order: "fill"."lp0"
// (Int, 1), "fill"."ww" (Int, 1; below 0 refused: the class mean would divide
// 0 by 0), "fill"."reps" (Int, 2), "fill"."mode" (Int, 1), "fill"."thresh"
// (Float, 2.0).
class GpuFillMinMax : public GpuFillStep {
public:
    GpuFillMinMax();
    ~GpuFillMinMax() override;
    const char* className() override;

    // The passes of the step's mode on `luma` (dataY x dataX, byte scale), in
    // place: upload, passes, read back. Needs a successful init with the GPU
    // layer on (a broken invariant otherwise).
    void filterLuma(Matrix<float>& luma);

protected:
    void readKeys(const psv& header) override;
    void remakeGpu() override;
    void filterFrame(cArray& pixels) override;

private:
    void thresholdPass(float band, int swapSlot);
    void maskedFillPass();
    void classMeanPass();

    int lp0 = 1;
    int ww = 1;
    int reps = 2;
    int mode = 1;
    float thresh = 2.0f;
    Matrix<float> luma;
    std::unique_ptr<gpuProgram> mainProgram;
    std::unique_ptr<gpuProgram> fillProgram;
    std::unique_ptr<TextureArray> textures;
};
