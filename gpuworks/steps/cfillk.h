#pragma once

#include <ostream>

#include "CPUBase.h"
#include "FillStep.h"
#include "Matrix.h"
#include "region_keys.h"

// Step "cfillk" (class CpuKMeans): posterises the luma. The low-passed luma
// is clustered into 128 classes by k-means over (x, y, luma), with the
// distance 0.03 ((cx - x)^2 + (cy - y)^2) + (cv - u)^2 in float (ties to the
// lowest centre; a pixel whose distances all reach 1000000 goes to centre 0),
// starting every frame from 128 centres at (dataX / 2, dataY / 2) with lumas
// 1, 3, ..., 255, for 20 iterations; then every luma byte becomes the luma of
// its pixel's nearest centre, truncated. Chroma stays. Each iteration prints
// its number (width 15) and " k", a line break, then the 128 new centre lumas
// in fields of 8 (a centre that received no pixel moves to (0, 0, 0)).
// Keys: "fillg" (RegionKeys; only "lp0" is used).
class CpuKMeans : public FillStep<CPUBase> {
public:
    static constexpr int kCentres = 128;
    static constexpr int kIterations = 20;

    CpuKMeans();
    const char* className() override;

    // The clustering of `image` (the low-passed luma), in place, its progress
    // printed to `log`. Each centre's sums are taken over the pixels in row
    // order, whatever the way the nearest centres are found: the printed
    // centres depend on that order.
    static void posterise(Matrix<float>& image, std::ostream& log);

protected:
    void readKeys(const psv& header) override;
    void remakeResources() override;
    void processFrame(psv& item, cArray& pixels) override;

private:
    RegionKeys keys;
    Matrix<float> image;
};
