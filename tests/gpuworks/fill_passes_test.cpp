// The passes of the GPU fill steps on host buffers, each beside the plain
// reference of its program (fill_references.h), on Mesa's llvmpipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "Matrix.h"
#include "fill_references.h"
#include "fill_test_frames.h"
#include "fill_test_support.h"
#include "gfill.h"
#include "gfillmm.h"
#include "gfillms.h"
#include "gfillws.h"
#include "support/gl_context_fixture.h"

using fill_reference::Image;
using fill_reference::Sampling;
using fill_reference::YuyvFrame;
using fill_tests::set_key;
using fill_tests::share_within;
using fill_tests::yuyv_header;

namespace {

// Takes the step through a header: its init makes programs and textures.
void set_up(cChain& step, psv header) {
    // Keeps what the step prints while setting up out of the test's output, where the agreement
    // figures are reported.
    testing::internal::CaptureStdout();
    step.put(header);
    testing::internal::GetCapturedStdout();
}

// Matrix takes rows before columns while Image has width before height, hence the swapped order;
// both store their rows one after another.
Matrix<float> matrix_of(const Image& image) {
    Matrix<float> m(image.height, image.width);
    std::copy(image.v.begin(), image.v.end(), m.data);
    return m;
}

// The largest |a - b| / max(1, |b|) over the elements.
double largest_relative_difference(const Matrix<float>& got, const Image& want) {
    double largest = 0;
    for (size_t p = 0; p < want.v.size(); ++p)
        largest = std::max(largest, std::abs(double(got.data[p]) - want.v[p]) /
                                        std::max(1.0, std::abs(double(want.v[p]))));
    return largest;
}

// One run of a colour mean shift. The gfill cases leave ww and nreps at their defaults and do not
// use them.
struct ColourCase {
    const char* name;
    YuyvFrame frame;
    int reps;
    int ww = 5;
    int nreps = 5;
};

using FillPasses = GlContextTest;

}  // namespace

// llvmpipe filters gfill's 2D texture (GL_CLAMP) in float: the exact
// bilinear reference.
TEST_F(FillPasses, GfillMeanShiftAgreesWithItsReference) {
    // Two passes also test that the second one reads the first one's result, and the odd width
    // brings in a last pixel without a partner.
    const ColourCase cases[] = {
        {"scene 160 x 120, 1 pass", fill_frames::scene_frame(160, 120), 1},
        {"scene 160 x 120, 2 passes", fill_frames::scene_frame(160, 120), 2},
        {"blocks 97 x 61 (odd width), 2 passes", fill_frames::block_frame(97, 61, 9), 2}};
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = c.frame.width, h = c.frame.height;
        GpuFill step;
        psv header = yuyv_header(w, h);
        // One group: "reps" is read only after "bright" and "contr".
        set_key(header, "fill", "bright", 1.0f);
        set_key(header, "fill", "contr", 1.0f);
        set_key(header, "fill", "reps", c.reps);
        // Comes after the keys, as the step reads them while it takes the header.
        set_up(step, header);
        std::vector<uint8_t> texels = fill_reference::texels_of(c.frame);
        // Rewrites the texels in place, running all the passes the header asked for.
        step.filterTexels(texels.data());
        std::vector<uint8_t> want = fill_reference::texels_of(c.frame);
        // The reference does one pass per call, so the passes are chained here. Each starts from
        // bytes, which repeats the rounding between passes.
        for (int pass = 0; pass < c.reps; ++pass)
            want = fill_reference::gfill_pass(want, w, h, Sampling::Exact);
        // Compares them as YUYV frames, so each pixel counts with its own luma and the one chroma
        // byte it keeps, not with the whole texel.
        const double share = share_within(fill_reference::frame_of(texels, w, h),
                                          fill_reference::frame_of(want, w, h), 1, 5);
        std::cout << "gfill " << c.name << ": " << 100 * share << " % within 1\n";
        // Leaves room for one pixel in a hundred, since a small rounding difference can send a
        // mean shift to another colour.
        EXPECT_GE(share, 0.99);
    }
}

// llvmpipe filters gfillms' 8-bit rectangle texture in 8-bit steps: the
// reference samples the same way (fill_reference::Sampling::Unorm8).
TEST_F(FillPasses, GfillmsMeanShiftAgreesWithItsReference) {
    // The window follows from the cutoff ww * ww + 0.1 on the plain distance. For ww 1 it is 1.1,
    // which drops the corners at 1.41 and leaves a plus of 5; for ww 2 it is 4.1, beyond the
    // farthest corner at 2.83, so the whole 5 x 5 counts.
    const ColourCase cases[] = {
        {"scene 160 x 120, 2 passes of 11 x 11", fill_frames::scene_frame(160, 120), 2, 5, 5},
        {"scene 160 x 120, 1 pass of the plus of 5", fill_frames::scene_frame(160, 120), 1, 1, 5},
        {"blocks 97 x 61 (odd width), 2 passes of 5 x 5, 3 iterations",
         fill_frames::block_frame(97, 61, 9), 2, 2, 3}};
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = c.frame.width, h = c.frame.height;
        CpuFillMS step;
        psv header = yuyv_header(w, h);
        set_key(header, "fill", "reps", c.reps);
        set_key(header, "fill", "nreps", c.nreps);
        set_key(header, "fill", "mode", 0);
        set_key(header, "fill", "ww", c.ww);
        set_up(step, header);
        std::vector<uint8_t> texels = fill_reference::texels_of(c.frame);
        step.filterTexels(texels.data());
        std::vector<uint8_t> want = fill_reference::texels_of(c.frame);
        for (int pass = 0; pass < c.reps; ++pass)
            want = fill_reference::gfillms_pass(want, w, h, c.ww, c.nreps, Sampling::Unorm8);
        const double share = share_within(fill_reference::frame_of(texels, w, h),
                                          fill_reference::frame_of(want, w, h), 1, 5);
        std::cout << "gfillms " << c.name << ": " << 100 * share << " % within 1\n";
        EXPECT_GE(share, 0.99);
    }
}

TEST_F(FillPasses, GfillmmPassesAgreeWithTheirReferences) {
    const struct {
        int mode, ww, reps;
        // Mode 0 repeats a threshold and its fills, mode 1 repeats class means, and the other
        // modes run one threshold pass whatever reps says. With ww 0 the disc is the pixel alone,
        // so mode 1 must give the image back.
        float thresh;
    } cases[] = {{0, 1, 2, 2.0f}, {0, 2, 1, 2.0f}, {1, 1, 2, 2.0f}, {1, 3, 2, 2.0f},
                 {1, 0, 1, 2.0f}, {2, 2, 5, 4.0f}, {3, 1, 1, 2.0f}, {-1, 2, 1, 0.5f}};
    const YuyvFrame frames[] = {fill_frames::scene_frame(120, 90),
                                fill_frames::block_frame(61, 47, 7)};
    for (const YuyvFrame& frame : frames) {
        for (int lp0 : {0, 1}) {
            // The low-passed image is made once by the reference and feeds both sides, so a
            // difference can come only from the passes.
            const Image luma = fill_reference::low_passed_luma(frame, lp0);
            for (const auto& c : cases) {
                SCOPED_TRACE("mode " + std::to_string(c.mode) + " ww " + std::to_string(c.ww) +
                             " lp0 " + std::to_string(lp0) + " width " +
                             std::to_string(frame.width));
                GpuFillMinMax step;
                psv header = yuyv_header(frame.width, frame.height);
                set_key(header, "fill", "mode", c.mode);
                set_key(header, "fill", "ww", c.ww);
                set_key(header, "fill", "reps", c.reps);
                set_key(header, "fill", "thresh", c.thresh);
                set_up(step, header);
                Matrix<float> values = matrix_of(luma);
                step.filterLuma(values);
                const Image want =
                    fill_reference::gfillmm_passes(luma, c.mode, c.ww, c.reps, c.thresh);
                // Much tighter than for the colour steps: these passes work on float images and do
                // not round to bytes in between.
                EXPECT_LE(largest_relative_difference(values, want), 1e-6);
            }
        }
    }
}

TEST_F(FillPasses, GfillwsLandscapesAgreeWithTheirReferences) {
    const YuyvFrame frames[] = {fill_frames::scene_frame(120, 90),
                                fill_frames::block_frame(61, 47, 7)};
    for (const YuyvFrame& frame : frames) {
        for (int mode : {1, 0}) {
            // For ww -1 the reference's window loops do not run at all, so the expected landscape
            // is zero everywhere.
            for (int ww : {1, 2, 4, -1}) {
                // The Sobel landscape does not depend on ww, so one value is enough for mode 0.
                if (mode == 0 && ww != 1) continue;
                SCOPED_TRACE("mode " + std::to_string(mode) + " ww " + std::to_string(ww) +
                             " width " + std::to_string(frame.width));
                GpuFillRS step;
                psv header = yuyv_header(frame.width, frame.height);
                set_key(header, "fillg", "mode", mode);
                set_key(header, "fillg", "ww", ww);
                set_up(step, header);
                // One round, which matches the default of lp0, as the header does not set that
                // key.
                const Image luma = fill_reference::low_passed_luma(frame, 1);
                Matrix<float> landscape;
                step.computeLandscape(matrix_of(luma), landscape);
                const Image want = mode != 0 ? fill_reference::gfillws_density(luma, ww)
                                             : fill_reference::gfillws_sobel(luma);
                const double difference = largest_relative_difference(landscape, want);
                std::cout << "gfillws mode " << mode << " ww " << ww << ": landscape within "
                          << difference << " relative\n";
                EXPECT_LE(difference, 1e-5);
            }
        }
    }
}

// The CPU half of gfillws is exact: the step's frame is the reference's
// flattening of the landscape the GPU gave.
TEST_F(FillPasses, GfillwsFramesFlattenTheReadBackLandscape) {
    const YuyvFrame frame = fill_frames::scene_frame(160, 120);
    for (int mode : {1, 0}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        GpuFillRS step;
        Collector out;
        step.setNext(&out);
        psv header = yuyv_header(160, 120);
        set_key(header, "fillg", "mode", mode);
        set_key(header, "fillg", "ww", 2);
        set_up(step, header);
        const Image luma = fill_reference::low_passed_luma(frame, 1);
        Matrix<float> landscape;
        // Takes the landscape from the same step that handles the frame below, so GPU rounding is
        // in both and cannot excuse a difference.
        step.computeLandscape(matrix_of(luma), landscape);
        Image readBack(160, 120);
        std::copy(landscape.data, landscape.data + readBack.v.size(), readBack.v.begin());
        // Keeps the interior values, as gfillws does; borders become 255.
        const Image flat = fill_reference::flatten_regions(readBack, luma, true);

        TestFrame pixels(fmt::u_1x16, 160, 120);
        // The whole step starts from the raw frame and does its own low pass, while the reference
        // above was given the filtered luma.
        fill_tests::copy_into(frame, pixels);
        testing::internal::CaptureStdout();
        psv item = pixels.item();
        step.put(item);
        testing::internal::GetCapturedStdout();
        const YuyvFrame got = fill_tests::frame_from(pixels.pixels());
        int differing = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                differing += got.luma(x, y) != fill_reference::luma_byte(flat.at(x, y));
        EXPECT_EQ(differing, 0);
    }
}
