#pragma once

#include <cstdint>

#include "CPUBase.h"
#include "FillStep.h"
#include "Matrix.h"
#include "region_keys.h"

// Step "cfillws" (class CpuFillRS): the CPU counterpart of gfillws that turns
// the luma into a boundary image. The landscape of the low-passed luma is the
// negated density over the disc dx^2 + dy^2 <= ww^2 of exp(-0.2 (u - c)^2)
// (mode not 0; offsets outside the frame repeat the nearest edge value) or
// the squared Sobel gradient (mode 0, `Sobel` of filters); every pixel takes
// the value of the sink it descends to, and the interior becomes 255 where a
// region meets one of another value and 0 elsewhere (region_flatten.h,
// RegionInterior::Zero); the outermost rows and columns keep their flattened
// values. Every luma byte is rewritten; chroma stays. Keys: "fillg"
// (RegionKeys); any ww is defined (0: -1 everywhere, negative: -0.0).
class CpuFillRS : public FillStep<CPUBase> {
public:
    CpuFillRS();
    const char* className() override;

    // The landscape of `image` (the low-passed luma, dataY x dataX) into
    // `landscape`, resized to it. Needs a header first.
    void computeLandscape(const Matrix<float>& image, Matrix<float>& landscape);

protected:
    void readKeys(const psv& header) override;
    void remakeResources() override;
    void processFrame(psv& item, cArray& pixels) override;

private:
    void densityLandscape(const Matrix<float>& image, Matrix<float>& landscape);

    // exp of a term's exponent, in double rounded to float, remembered by the
    // exponent's bits: frames repeat few exponents, and a remembered term is
    // the same float, whatever frame it came from.
    class TermCache {
    public:
        float of(float exponent);

    private:
        static constexpr int kBits = 12;
        struct Entry {
            uint32_t key = 0xFFFFFFFFu;  // a NaN no exponent is
            float term = 0.0f;
        };
        Entry entries[1 << kBits];
    };

    RegionKeys keys;
    Matrix<float> verticalGradient;
    Matrix<float> horizontalGradient;
    Matrix<float> image;
    Matrix<float> landscape;
    Matrix<int> descent;
    TermCache terms;
};
