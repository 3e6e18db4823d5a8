#include "cdown1.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "block_means.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "header_keys.h"
#include "invariant.h"

namespace {

// Output rows and columns of a frame, and its input rows.
struct Blocks {
    int factor;
    int width;       // output columns
    int height;      // output rows
    const cArray* input;
    cArray* output;
};

// The factors with a row kernel of their own (block_means.h).
template <int Factor, class RowKernel>
void offset_means_rows(const Blocks& b, RowKernel kernel) {
    for (int y = 0; y < b.height; ++y) {
        const uint16_t* rows[Factor];
        for (int r = 0; r < Factor; ++r) rows[r] = reinterpret_cast<const uint16_t*>(b.input->getOffset(0, y * Factor + r, 0));
        kernel(rows, reinterpret_cast<uint16_t*>(b.output->getOffset(0, y, 0)), b.width);
    }
}

// Any factor: the block sums of an output row gather in `sums`, one input row
// at a time, in 64 bits (no factor overflows them); `sums` holds one per
// output column.
void offset_means(const Blocks& b, std::vector<int64_t>& sums) {
    const int f = b.factor;
    const int64_t area = static_cast<int64_t>(f) * f;
    const int64_t bias = area * 32768;
    INVARIANT(static_cast<int>(sums.size()) == b.width);
    for (int y = 0; y < b.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < f; ++r) {
            const uint16_t* source = reinterpret_cast<const uint16_t*>(b.input->getOffset(0, y * f + r, 0));
            for (int x = 0; x < b.width; ++x) {
                int64_t sum = 0;
                for (int k = 0; k < f; ++k) sum += source[x * f + k];
                sums[x] += sum;
            }
        }
        uint16_t* target = reinterpret_cast<uint16_t*>(b.output->getOffset(0, y, 0));
        for (int x = 0; x < b.width; ++x) target[x] = static_cast<uint16_t>((sums[x] - bias) / area + 32768);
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
    const int64_t area = static_cast<int64_t>(f) * f;
    for (int y = 0; y < b.height; ++y) {
        uint16_t* target = reinterpret_cast<uint16_t*>(b.output->getOffset(0, y, 0));
        for (int x = 0; x < b.width; ++x) {
            int64_t sumY = 0, sumU = 0, sumV = 0;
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
            const int64_t chroma = (x % 2 == 0 ? sumU : sumV) / area;
            target[x] = static_cast<uint16_t>((sumY / area) | (chroma << 8));
        }
    }
}

void shrink(const Blocks& blocks, bool video, std::vector<int64_t>& sums) {
    if (video) return video_means(blocks);
    switch (blocks.factor) {
        case 2:
            return offset_means_rows<2>(blocks, offset_means2_row);
        case 4:
            return offset_means_rows<4>(blocks, offset_means4_row);
        default:
            return offset_means(blocks, sums);
    }
}

}  // namespace

CpuDown1::~CpuDown1() = default;

const char* CpuDown1::className() { return "CpuDown1"; }

StepFrame::FrameIntake CpuDown1::frameIntake() const {
    return {"cdown1", {fmt::u_1x16, fmt::u_1x16n}};
}

void CpuDown1::init(psv& header) {
    int newFactor = optional_int(header, "down1", "factor", 2, "cdown1");
    bool newVideo = header.isFound("VideoFormat");
    eMode newMode = checkFormat(header, fmt::u_1x16);
    const FrameShape size = FrameShape::fromHeader(header, className());
    require_within("cdown1", "down1.factor", newFactor, 1, std::min(size.width, size.height),
                   "a block of factor x factor samples must fit into the " +
                       std::to_string(size.width) + " x " + std::to_string(size.height) + " frame");
    frame = FrameShape(size.width, size.height, newMode);
    factor = newFactor;
    video = newVideo;
    FrameShape reduced(frame.width / factor, frame.height / factor, newMode);
    remake(input, frame, 1);
    remake(output, reduced, 1);
    sums.assign(reduced.width, 0);
    psv announced = deepCopy(header);
    reduced.writeSize(announced);
    forward(announced);
}

void CpuDown1::putData(psv& item) {
    convertFrame(item, input.get(), output.get(), [this](const cArray& in, cArray& out) {
        shrink(Blocks{factor, frame.width / factor, frame.height / factor, &in, &out}, video, sums);
    });
}
