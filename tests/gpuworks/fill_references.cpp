/*
 * Computes on the CPU, pixel by pixel, what the fill steps should produce, so that tests can
 * compare the two. Colour mean shifts work on RGBA bytes through Texture, which imitates the
 * texture filtering; the other fills work on a float luma image that low_passed_luma takes from
 * the frame. A pass reads its input unchanged and writes a separate result, so the order of the
 * pixels has no influence. The functions that return a whole frame chain low pass, passes or
 * landscape and flattening, then write the luma back and leave the chroma as it was.
 */
#include "fill_references.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "Matrix.h"
#include "box_filters.h"
#include "sobel.h"

namespace fill_reference {

namespace {

struct Colour {
    // Starts at zero, so a default Colour can serve as the start of a sum.
    float c[4] = {0, 0, 0, 0};
};

Colour operator+(Colour a, const Colour& b) {
    for (int i = 0; i < 4; ++i) a.c[i] += b.c[i];
    return a;
}
Colour operator-(Colour a, const Colour& b) {
    for (int i = 0; i < 4; ++i) a.c[i] -= b.c[i];
    return a;
}
Colour operator*(float w, Colour a) {
    for (float& v : a.c) v *= w;
    return a;
}
// With 3 channels the fourth is left out of the distance, as gfillms needs; gfill passes 4.
float dot(const Colour& a, const Colour& b, int channels) {
    float s = 0.0f;
    for (int i = 0; i < channels; ++i) s += a.c[i] * b.c[i];
    return s;
}

// Texels as normalised colours, sampled bilinearly at texel coordinates
// (texel centres at i + 0.5). With `unorm8` the filtering is llvmpipe's for
// 8-bit rectangle textures: the coordinate rounded to 1/256 texel steps, an
// 8-bit weight, and each linear step a + ((b - a) w + 128) >> 8 on bytes.
class Texture {
public:
    // Keeps a reference to the texels and no copy, so the vector must outlive the Texture and must
    // not be written while it is sampled.
    Texture(const std::vector<uint8_t>& texels, int width, int height, bool borderColour,
            bool unorm8)
        : width(width), height(height), border(borderColour), unorm8(unorm8), texels(texels) {}

    // The bytes of texel (i, j); the border colour 0 or the nearest edge
    // texel outside.
    const uint8_t* texel(int i, int j) const {
        static const uint8_t kBorder[4] = {0, 0, 0, 0};
        // With a border colour, samples near the edge blend towards 0; without one, the edge texel
        // is repeated by the clamping below.
        if (border && (i < 0 || j < 0 || i >= width || j >= height)) return kBorder;
        i = std::clamp(i, 0, width - 1);
        j = std::clamp(j, 0, height - 1);
        return &texels[(size_t(j) * width + i) * 4];
    }

    Colour sample(float x, float y) const {
        if (border) {
            // GL_CLAMP clamps the normalised coordinate to 0..1 first.
            x = std::clamp(x, 0.0f, float(width));
            y = std::clamp(y, 0.0f, float(height));
        }
        Colour out;
        if (unorm8) {
            // Positions in 1/256 texel, less the half texel by which centres are offset. For x =
            // 2.75 this is 704 - 128 = 576, so i = 2 and the weight is 64, a quarter of the way to
            // texel 3.
            const int64_t fx = int64_t(std::nearbyint(x * 256.0f)) - 128;
            const int64_t fy = int64_t(std::nearbyint(y * 256.0f)) - 128;
            // The shift rounds down and the mask stays in 0 to 255, also left of the first centre:
            // x = 0.25 gives -64, so i = -1 with weight 192.
            const int i = int(fx >> 8), j = int(fy >> 8), a = int(fx & 255), b = int(fy & 255);
            // The 128 rounds to nearest: from 10 to 20 with weight 64 it is (640 + 128) >> 8 = 3,
            // so 13.
            auto lerp = [](int p, int q, int w) { return p + (((q - p) * w + 128) >> 8); };
            for (int k = 0; k < 4; ++k) {
                // Each row is rounded to a whole byte before the two rows are mixed. Doing it in
                // one step would round once less and give other bytes.
                const int top = lerp(texel(i, j)[k], texel(i + 1, j)[k], a);
                const int bottom = lerp(texel(i, j + 1)[k], texel(i + 1, j + 1)[k], a);
                out.c[k] = lerp(top, bottom, b) / 255.0f;
            }
            return out;
        }
        // Centres lie at i + 0.5, so a position on a centre gets weight 0 for its neighbours.
        // Floor, unlike a cast, also rounds down for negative positions.
        const float u = x - 0.5f, v = y - 0.5f;
        const float fu = std::floor(u), fv = std::floor(v);
        const int i = int(fu), j = int(fv);
        const float a = u - fu, b = v - fv;
        for (int k = 0; k < 4; ++k) {
            out.c[k] = ((1 - a) * (1 - b) * texel(i, j)[k] + a * (1 - b) * texel(i + 1, j)[k] +
                        (1 - a) * b * texel(i, j + 1)[k] + a * b * texel(i + 1, j + 1)[k]) /
                       255.0f;
        }
        return out;
    }

private:
    int width, height;
    bool border;
    bool unorm8;
    const std::vector<uint8_t>& texels;
};

// Rounds to the nearest byte after clamping: 0.5 is 127.5 and becomes 128.
uint8_t unorm8(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The sample of gfill's program at pixel position (px, py): the normalised
// coordinate (p * xs, p * ys) in float, back in texels.
Colour sample_2d(const Texture& image, float px, float py, float xs, float ys, int width,
                 int height) {
    // Going through the normalised coordinate may not return exactly px in float. The detour is
    // kept so that the reference carries the same rounding; simplifying it would shift samples
    // slightly.
    return image.sample(px * xs * float(width), py * ys * float(height));
}

// Mean shift over a 7 x 7 window: position and colour move together to the weighted mean of the
// window until the move is small or six rounds are done. The position may end between texels,
// which is why the image is sampled bilinearly.
Colour gfill_pixel(const Texture& image, int x, int y, int width, int height) {
    const float xs = float(1.0 / width), ys = float(1.0 / height);
    float qx = x + 0.5f, qy = y + 0.5f;
    Colour c = sample_2d(image, qx, qy, xs, ys, width, height);
    // Any start whose squared length exceeds 0.05 will do; it only makes sure that the first round
    // runs.
    float dx = 5.0f, dy = 5.0f;
    for (int it = 0; it < 6 && dx * dx + dy * dy > 0.05f; ++it) {
        float so[2] = {0, 0}, sw = 0;
        Colour sa;
        for (int oy = -3; oy <= 3; ++oy) {
            for (int ox = -3; ox <= 3; ++ox) {
                const Colour a = sample_2d(image, qx + ox, qy + oy, xs, ys, width, height);
                const Colour diff = c - a;
                // Colour counts far more than distance. At the window's centre, one channel off by
                // 4 of 255 gives exp(-1.004), about 0.37, while three texels of distance alone
                // give exp(-0.33), about 0.72.
                const float w = std::exp(-(64.0f * std::sqrt(dot(diff, diff, 4)) +
                                           std::sqrt(float(ox * ox + oy * oy)) / 9.0f));
                so[0] += w * ox;
                so[1] += w * oy;
                sa = sa + w * a;
                sw += w;
            }
        }
        dx = so[0] / sw;
        dy = so[1] / sw;
        qx += dx;
        qy += dy;
        // The mean replaces the colour, and the next round weighs its window against this new one.
        c = (1.0f / sw) * sa;
    }
    return c;
}

// Like gfill_pixel, but with a window set by ww, a parabolic weight instead of an exponential one,
// and a stop that looks at the change of colour as well as of position. With nreps 0 it returns
// the plain sample.
Colour gfillms_pixel(const Texture& image, int x, int y, int ww, int nreps) {
    const float wFactor = 32.0f, cFactor = float(0.5 / ww);
    float qx = x + 0.5f, qy = y + 0.5f;
    Colour c = image.sample(qx, qy);
    // The fourth channel is cleared here and in each sample below, so the result always has 0
    // there.
    c.c[3] = 0;
    // Above the limit of 0.01, so the first round runs whenever nreps is at least 1.
    float s = 20.0f;
    // Compared with the distance itself and not its square: 1.1 for ww 1 cuts the corners, while
    // 4.1 for ww 2 already holds the full square.
    const float r = float(ww * ww) + 0.1f;
    for (int it = 0; it < nreps && s > 0.01f; ++it) {
        float so[2] = {0, 0}, sw = 0;
        Colour sa;
        for (int oy = -ww; oy <= ww; ++oy) {
            for (int ox = -ww; ox <= ww; ++ox) {
                if (!(std::sqrt(float(ox * ox + oy * oy)) < r)) continue;
                Colour a = image.sample(qx + ox, qy + oy);
                a.c[3] = 0;
                const Colour e = wFactor * (a - c);
                // The floor keeps the sum of weights above zero, so the divisions below are
                // defined even when no sample resembles c. One channel off by 8 of 255 gives e =
                // 1.004, which is already enough to fall to the floor.
                const float w = std::max(
                    0.0001f, 1.0f - (dot(e, e, 3) + cFactor * cFactor * float(ox * ox + oy * oy)));
                so[0] += w * ox;
                so[1] += w * oy;
                sa = sa + w * a;
                sw += w;
            }
        }
        const float dx = so[0] / sw, dy = so[1] / sw;
        qx += dx;
        qy += dy;
        const Colour g = (1.0f / sw) * sa - c;
        // Squared move plus squared colour change, taken before c is updated, since g is measured
        // against the old colour.
        s = dx * dx + dy * dy + dot(g, g, 3);
        c = c + g;
    }
    return c;
}

template <class Pixel>
std::vector<uint8_t> mean_shift_pass(const std::vector<uint8_t>& texels, int width, int height,
                                     const PixelFilter& wanted, Pixel pixel) {
    // Begins as a copy, so pixels the filter leaves out keep their input bytes.
    std::vector<uint8_t> out = texels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // An unset filter selects all pixels. A set one lets a test compute just the pixels it
            // wants, without changing their results, as samples come from the input.
            if (wanted && !wanted(x, y)) continue;
            const Colour c = pixel(x, y);
            for (int k = 0; k < 4; ++k) out[(size_t(y) * width + x) * 4 + k] = unorm8(c.c[k]);
        }
    }
    return out;
}

// Minimum and maximum of v and the disc dx^2 + dy^2 < ww^2 + 0.1 around (x, y).
void disc_range(const Image& in, int x, int y, int ww, float& m, float& M) {
    // Starting from the pixel itself gives a valid range even when the loops do not run.
    m = M = in.at(x, y);
    for (int dy = -ww; dy <= ww; ++dy)
        for (int dx = -ww; dx <= ww; ++dx)
            if (float(dx * dx + dy * dy) < float(ww * ww) + 0.1f) {
                // Beyond the image the nearest edge pixel is repeated, so no foreign value can
                // widen the range.
                const float u = in.clamped(x + dx, y + dy);
                m = std::min(m, u);
                M = std::max(M, u);
            }
}

Matrix<float> matrix_of(const Image& image) {
    Matrix<float> m(image.height, image.width);
    std::copy(image.v.begin(), image.v.end(), m.data);
    return m;
}

Image image_of(const Matrix<float>& m) {
    // Width comes first here, but rows come first in Matrix.
    Image image(m.cols, m.rows);
    std::copy(m.data, m.data + image.v.size(), image.v.begin());
    return image;
}

}  // namespace

// Needs an image of at least one pixel, or the upper bounds would fall below 0.
float Image::clamped(int x, int y) const {
    return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

std::vector<uint8_t> texels_of(const YuyvFrame& frame) {
    std::vector<uint8_t> texels(size_t(frame.width) * frame.height * 4);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // The first pixel of the pair, whose chroma byte is U; the one after it holds V.
            const int even = x - x % 2;
            uint8_t* t = &texels[(size_t(y) * frame.width + x) * 4];
            t[0] = frame.luma(x, y);
            // In a row of odd width the last pixel has no partner to take V from and gets 128.
            t[1] = even + 1 < frame.width ? frame.chroma(even + 1, y) : 128;
            t[2] = frame.chroma(even, y);
            t[3] = 0;
        }
    }
    return texels;
}

YuyvFrame frame_of(const std::vector<uint8_t>& texels, int width, int height) {
    YuyvFrame frame(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* t = &texels[(size_t(y) * width + x) * 4];
            frame.luma(x, y) = t[0];
            // Each pixel takes back the one chroma byte it owns, so after a pass the two pixels of
            // a pair may bring values from different colours.
            frame.chroma(x, y) = x % 2 == 0 ? t[2] : t[1];
        }
    }
    return frame;
}

std::vector<uint8_t> gfill_pass(const std::vector<uint8_t>& texels, int width, int height,
                                Sampling sampling, const PixelFilter& wanted) {
    // gfill samples with a border colour of 0, while gfillms_pass below repeats the edge texels;
    // the results differ near the edges.
    const Texture image(texels, width, height, true, sampling == Sampling::Unorm8);
    return mean_shift_pass(texels, width, height, wanted,
                           [&](int x, int y) { return gfill_pixel(image, x, y, width, height); });
}

std::vector<uint8_t> gfillms_pass(const std::vector<uint8_t>& texels, int width, int height, int ww,
                                  int nreps, Sampling sampling, const PixelFilter& wanted) {
    const Texture image(texels, width, height, false, sampling == Sampling::Unorm8);
    return mean_shift_pass(texels, width, height, wanted,
                           [&](int x, int y) { return gfillms_pixel(image, x, y, ww, nreps); });
}

Image threshold_pass(const Image& in, int ww, float band) {
    Image out(in.width, in.height);
    // A negative band counts as 0, so the two limits below cannot cross.
    const float b = std::max(0.0f, band);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            float m, M;
            disc_range(in, x, y, ww, m, M);
            const float t = (m + M) * 0.5f, v = in.at(x, y);
            // With a range of 10 to 30 and a band of 2, t is 20: 22 gives 1, 18 gives 0.5 and 17
            // gives 0. With band 0 the middle value cannot occur, and a flat neighbourhood gives
            // 1.
            out.at(x, y) = v >= t + b ? 1.0f : v < t - b ? 0.0f : 0.5f;
        }
    return out;
}

// Splits the disc of radius ww at the middle of its range and averages, over the disc of radius
// sw, the pixels on the same side as the centre. Edges stay sharp because the other side does not
// enter the mean.
Image class_mean_pass(const Image& in, int ww, int sw) {
    Image out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            float m, M;
            disc_range(in, x, y, ww, m, M);
            const float t = (m + M) * 0.5f;
            const bool low = in.at(x, y) <= t;
            float sum = 0, count = 0;
            for (int dy = -sw; dy <= sw; ++dy)
                for (int dx = -sw; dx <= sw; ++dx)
                    if (float(dx * dx + dy * dy) < float(sw * sw) + 0.1f) {
                        const float u = in.clamped(x + dx, y + dy);
                        // For values 10, 12 and 30 the middle is 20, so the pixel with 12 averages
                        // 10 and 12 to 11. The pixel always matches its own class, which keeps
                        // count at 1 or more as long as sw is not negative.
                        if ((u <= t) == low) {
                            sum += u;
                            count += 1;
                        }
                    }
            out.at(x, y) = sum / count;
        }
    return out;
}

Image masked_fill_pass(const Image& in, const Image& mask) {
    Image out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // The opposite of the pixel's own mask value. Subtracting it below gives neighbours of
            // the same class the weight 1 and those of the other class 0.
            const float i = 1.0f - mask.at(x, y);
            float sum = 0, weights = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // For a mask of 1, i is 0 and k is the neighbour's mask; for a mask of 0, k is
                    // the neighbour's mask less 1, so its square is 1 where that mask is 0. With a
                    // mask of zeros and ones the pixel itself has weight 1, so the division is
                    // defined.
                    const float k = mask.clamped(x + dx, y + dy) - i;
                    sum += k * k * in.clamped(x + dx, y + dy);
                    weights += k * k;
                }
            out.at(x, y) = sum / weights;
        }
    return out;
}

// Mode 0 alternates thresholds and fills, mode 1 repeats class means, and any other mode runs one
// threshold, where reps has no effect. The band thresh matters in that last case alone.
Image gfillmm_passes(const Image& luma, int mode, int ww, int reps, float thresh) {
    Image values = luma;
    if (mode == 0) {
        for (int r = 0; r < reps; ++r) {
            const Image mask = threshold_pass(values, ww, 0.0f);
            // The three fills share one mask; it is computed anew from the filled values in the
            // next round. Band 0 keeps it to zeros and ones.
            for (int k = 0; k < 3; ++k) values = masked_fill_pass(values, mask);
        }
    } else if (mode == 1) {
        for (int r = 0; r < reps; ++r) values = class_mean_pass(values, ww, ww);
    } else {
        // The result is no longer a luma but 0, 0.5 or 1, which gfillmm_frame scales for mode 2.
        values = threshold_pass(values, ww, thresh);
    }
    return values;
}

// Counts how many pixels of the disc resemble the centre, each weighted by luma difference and
// distance, and negates the sum. Descending the landscape thus leads to the pixel with the most
// similar surroundings.
Image gfillws_density(const Image& in, int ww) {
    Image out(in.width, in.height);
    const float wFactor = 0.125f, cFactor = float(0.5 / ww);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const float v = in.at(x, y);
            float w = 0;
            for (int dy = -ww; dy <= ww; ++dy)
                for (int dx = -ww; dx <= ww; ++dx) {
                    const float d2 = float(dx * dx + dy * dy);
                    if (!(d2 < float(ww * ww) + 0.1f)) continue;
                    // A luma difference of 8 makes e equal to 1, so such a neighbour counts about
                    // 0.37 before distance is considered.
                    const float e = (in.clamped(x + dx, y + dy) - v) * wFactor;
                    w += std::exp(-(e * e + cFactor * cFactor * d2));
                }
            // In a flat area with ww 1 the sum is 1 + 4 exp(-0.25), about 4.12, so the landscape
            // is about -4.12 there; near an edge it lies higher.
            out.at(x, y) = -w;
        }
    return out;
}

Image gfillws_sobel(const Image& in) {
    Image out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            auto p = [&](int dx, int dy) { return in.clamped(x + dx, y + dy); };
            const float gx = p(1, -1) + 2 * p(1, 0) + p(1, 1) - p(-1, -1) - 2 * p(-1, 0) - p(-1, 1);
            const float gy = p(-1, 1) + 2 * p(0, 1) + p(1, 1) - p(-1, -1) - 2 * p(0, -1) - p(1, -1);
            // The squared gradient without a root, which leaves the order of heights unchanged.
            // Beside a vertical step of 10, gx is 40 and the height 1600; flat areas lie at 0.
            out.at(x, y) = gx * gx + gy * gy;
        }
    return out;
}

Image low_passed_luma(const YuyvFrame& frame, int rounds) {
    Matrix<float> m(frame.height, frame.width);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) m.data[y * frame.width + x] = frame.luma(x, y);
    // Filters in place, each round on top of the last; 0 rounds leave the luma as it is.
    for (int r = 0; r < rounds; ++r) lowPass(m, 3);
    return image_of(m);
}

// Lets each interior pixel run downhill to its sink and take the sink's value, then marks where
// neighbouring regions meet. Pixels on the image's outer rows and columns stay their own sinks and
// are not marked.
Image flatten_regions(const Image& landscape, const Image& values, bool keepInterior) {
    const int w = landscape.width, h = landscape.height;
    // Per pixel the pixel it points to (itself for a sink).
    std::vector<int> next(size_t(w) * h);
    for (int p = 0; p < w * h; ++p) next[p] = p;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int best = y * w + x;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int q = (y + dy) * w + x + dx;
                    // Strictly lower, so of equal neighbours the first in row order wins, and a
                    // pixel without a lower neighbour remains a sink.
                    if (landscape.v[q] < landscape.v[best]) best = q;
                }
            next[y * w + x] = best;
        }
    Image flat(w, h);
    for (int p = 0; p < w * h; ++p) {
        // The walk ends because each step goes to a strictly lower height, which rules out cycles.
        int s = p;
        while (next[s] != s) s = next[s];
        flat.v[p] = values.v[s];
    }
    // Comparisons read flat while marks go to out, so a 255 already set cannot make the next pixel
    // look like a border.
    Image out = flat;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const float v = flat.at(x, y);
            // Looks right and down only, so a boundary is marked on one side and is one pixel
            // wide.
            const bool border = v != flat.at(x + 1, y) || v != flat.at(x, y + 1);
            out.at(x, y) = border ? 255.0f : keepInterior ? v : 0.0f;
        }
    return out;
}

Image cfillws_landscape(const Image& in, int mode, int ww) {
    Image out(in.width, in.height);
    if (mode == 0) {
        Matrix<float> m = matrix_of(in), gx, gy;
        // The derivative orders are x first, then y: 0, 1 gives the vertical gradient and 1, 0 the
        // horizontal one.
        Sobel(m, gy, 0, 1, 3);
        Sobel(m, gx, 1, 0, 3);
        for (size_t p = 0; p < out.v.size(); ++p)
            out.v[p] = gx.data[p] * gx.data[p] + gy.data[p] * gy.data[p];
        return out;
    }
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const float c = in.at(x, y);
            float sum = 0;
            for (int dy = -ww; dy <= ww; ++dy)
                for (int dx = -ww; dx <= ww; ++dx) {
                    // An exact integer test, and no distance term in the weight, unlike
                    // gfillws_density: all pixels of the disc count by luma difference alone.
                    if (dx * dx + dy * dy > ww * ww) continue;
                    const float d = in.clamped(x + dx, y + dy) - c;
                    // The product is formed in double and cut to float, and the exponential
                    // likewise. The order of roundings matters: a change in the last bit can
                    // decide which neighbour is lowest and so move a whole region.
                    const float exponent = float(-0.2 * d * d);
                    sum += float(std::exp(double(exponent)));
                }
            out.at(x, y) = -sum;
        }
    return out;
}

// Cuts towards zero and keeps the low byte, so 300.7 gives 44 and -1.5 gives 255. The value must
// fit int32_t, as the conversion is undefined outside it.
uint8_t luma_byte(float v) { return uint8_t(int32_t(v)); }

namespace {

YuyvFrame with_luma(const YuyvFrame& in, const Image& luma) {
    // The copy brings the chroma along; just the luma is replaced.
    YuyvFrame out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.luma(x, y) = luma_byte(luma.at(x, y));
    return out;
}

}  // namespace

YuyvFrame gfillmm_frame(const YuyvFrame& in, int lp0, int ww, int reps, int mode, float thresh) {
    const Image values = gfillmm_passes(low_passed_luma(in, lp0), mode, ww, reps, thresh);
    YuyvFrame out = in;
    // Two pixels on each side are left as they came, so a frame of 4 or less in either direction
    // has nothing to write. At width 5 the single column 2 is left.
    if (in.width <= 4 || in.height <= 4) return out;
    for (int y = 2; y < in.height - 2; ++y)
        for (int x = 2; x < in.width - 2; ++x) {
            const float v = values.at(x, y);
            // Mode 2 holds 0, 0.5 or 1 and is stretched to 0, 127 and 255; the other modes are
            // truncated as they stand.
            out.luma(x, y) =
                mode == 2 ? uint8_t(std::clamp(int(v * 255.0f), 0, 255)) : luma_byte(v);
        }
    return out;
}

YuyvFrame gfillws_frame(const YuyvFrame& in, int lp0, int mode, int ww) {
    const Image luma = low_passed_luma(in, lp0);
    const Image landscape = mode != 0 ? gfillws_density(luma, ww) : gfillws_sobel(luma);
    // Region interiors keep their sink's luma here, while cfillws_frame below sets them to 0 and
    // leaves only the borders visible.
    return with_luma(in, flatten_regions(landscape, luma, true));
}

YuyvFrame cfillws_frame(const YuyvFrame& in, int lp0, int mode, int ww) {
    const Image luma = low_passed_luma(in, lp0);
    return with_luma(in, flatten_regions(cfillws_landscape(luma, mode, ww), luma, false));
}

// Clusters pixels by position and luma around 128 centres for 20 rounds, then gives each pixel the
// luma of its nearest centre. If a log is wanted it gets the text of all rounds.
YuyvFrame cfillk_frame(const YuyvFrame& in, int lp0, std::string* log) {
    Image image = low_passed_luma(in, lp0);
    const int w = image.width, h = image.height;
    float cx[128], cy[128], cv[128];
    for (int i = 0; i < 128; ++i) {
        cx[i] = float(w / 2);
        cy[i] = float(h / 2);
        // Luma starts evenly spread, 1, 3 and so on up to 255, while the positions all start at
        // the middle of the image.
        cv[i] = float(2 * (i + 0.5));
    }
    auto nearest = [&](int x, int y, float u) {
        int best = 0;
        float bestDistance = 1000000.0f;
        for (int j = 0; j < 128; ++j) {
            // Position weighs little: a distance of 10 pixels adds 3, no more than a luma
            // difference of about 1.7.
            const float d = 0.03f * ((cx[j] - x) * (cx[j] - x) + (cy[j] - y) * (cy[j] - y)) +
                            (cv[j] - u) * (cv[j] - u);
            // A tie goes to the lower index, so the order of the centres influences the result and
            // must be kept.
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        return best;
    };
    std::ostringstream text;
    for (int r = 0; r < 20; ++r) {
        text << std::setw(15) << r << " k\n";
        float sx[128] = {}, sy[128] = {}, sv[128] = {};
        int n[128] = {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int j = nearest(x, y, image.at(x, y));
                sx[j] += x;
                sy[j] += y;
                sv[j] += image.at(x, y);
                ++n[j];
            }
        for (int j = 0; j < 128; ++j) {
            // A centre that drew no pixel has zero sums; the factor 1 avoids a division by zero
            // and places it at (0, 0) with luma 0, from where it takes part in the next round.
            const float f = n[j] != 0 ? 1.0f / float(n[j]) : 1.0f;
            cx[j] = sx[j] * f;
            cy[j] = sy[j] * f;
            cv[j] = sv[j] * f;
            // Padded to at least 8 characters with the stream's default precision, with no line
            // break after a round's values, so the next round's number follows on the same line.
            text << std::setw(8) << double(cv[j]);
        }
    }
    Image out(w, h);
    // Assigns the pixels once more, because the centres moved after the last assignment of the
    // loop.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.at(x, y) = cv[nearest(x, y, image.at(x, y))];
    if (log != nullptr) *log = text.str();
    return with_luma(in, out);
}

}  // namespace fill_reference
