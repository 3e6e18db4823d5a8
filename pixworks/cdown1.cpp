#include "cdown1.h"

#include <cstdint>
#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "header_keys.h"

namespace {

// Output rows and columns of a frame, and its input rows.
struct Blocks {
    int factor;
    int width;       // output columns
    int height;      // output rows
    const cArray* input;
    cArray* output;
};

// Offset-binary means. The sum of the block's samples less f*f*32768 equals
// the sum of the signed values; Acc is int32_t wherever that cannot overflow.
// Factor is the compile-time factor, 0 for any.
template <class Acc, int Factor>
void offset_means(const Blocks& b) {
    const int f = Factor > 0 ? Factor : b.factor;
    const Acc area = static_cast<Acc>(f) * f;
    const Acc bias = area * 32768;
    for (int y = 0; y < b.height; ++y) {
        uint16_t* __restrict target = reinterpret_cast<uint16_t*>(b.output->getOffset(0, y, 0));
        for (int x = 0; x < b.width; ++x) {
            Acc sum = 0;
            for (int r = 0; r < f; ++r) {
                const uint16_t* __restrict source =
                    reinterpret_cast<const uint16_t*>(b.input->getOffset(0, y * f + r, 0)) + x * f;
                for (int k = 0; k < f; ++k) sum += source[k];
            }
            target[x] = static_cast<uint16_t>((sum - bias) / area + 32768);
        }
    }
}

// YUYV16 means. The chroma pair of a sample is counted from the first sample
// of the array (samples 2k and 2k + 1 share U in byte 1 of 2k and V in byte 1
// of 2k + 1); a last sample without a partner lends its own chroma to both.
void video_means(const Blocks& b) {
    const int f = b.factor;
    const int64_t rowLength = b.input->dx;
    const int64_t total = rowLength * b.input->dy;
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(b.input->getOffset(0, 0, 0));
    const int area = f * f;
    for (int y = 0; y < b.height; ++y) {
        uint16_t* target = reinterpret_cast<uint16_t*>(b.output->getOffset(0, y, 0));
        for (int x = 0; x < b.width; ++x) {
            int sumY = 0, sumU = 0, sumV = 0;
            for (int r = 0; r < f; ++r) {
                int64_t row = (static_cast<int64_t>(y) * f + r) * rowLength;
                for (int k = 0; k < f; ++k) {
                    int64_t index = row + static_cast<int64_t>(x) * f + k;
                    int64_t even = index & ~int64_t{1};
                    int64_t odd = even + 1 < total ? even + 1 : even;
                    sumY += samples[index] & 0xff;
                    sumU += samples[even] >> 8;
                    sumV += samples[odd] >> 8;
                }
            }
            int chroma = (x % 2 == 0 ? sumU : sumV) / area;
            target[x] = static_cast<uint16_t>((sumY / area) | (chroma << 8));
        }
    }
}

// The largest factor whose block sums of 16-bit samples fit an int32_t.
constexpr int kInt32Factor = 181;

void shrink(const Blocks& blocks, bool video) {
    if (video) return video_means(blocks);
    switch (blocks.factor) {
        case 2:
            return offset_means<int32_t, 2>(blocks);
        case 4:
            return offset_means<int32_t, 4>(blocks);
        default:
            if (blocks.factor <= kInt32Factor) return offset_means<int32_t, 0>(blocks);
            return offset_means<int64_t, 0>(blocks);
    }
}

}  // namespace

CpuDown1::~CpuDown1() = default;

const char* CpuDown1::className() { return "CpuDown1"; }

void CpuDown1::init(psv& header) {
    int newFactor = optional_int(header, "down1", "factor", 2);
    require_at_least("cdown1", "down1.factor", newFactor, 1);
    bool newVideo = header.isFound("VideoFormat");
    eMode newMode = checkFormat(header, fmt::u_1x16);
    if (newMode != fmt::u_1x16 && newMode != fmt::u_1x16n) {
        err("%s", ("cdown1: [dataFormat] is " + header["dataFormat"].rString() +
                   ", the step averages 16-bit samples (u_1x16) only")
                      .c_str());
    }
    readFrameSize(header);
    factor = newFactor;
    video = newVideo;
    mode = newMode;
    remake(input, dataX, dataY, 1, mode);
    remake(output, dataX / factor, dataY / factor, 1, mode);
    psv announced = copyOf(header);
    announced["dataX"].rInt() = dataX / factor;
    announced["dataY"].rInt() = dataY / factor;
    forward(announced);
}

void CpuDown1::putData(psv& item) {
    convertFrame(item, input.get(), mode, output.get(), [this](const cArray& in, cArray& out) {
        shrink(Blocks{factor, dataX / factor, dataY / factor, &in, &out}, video);
    });
}
