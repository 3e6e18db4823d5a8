#include "jpeg_yuyv.h"

#include <immintrin.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>

#include "filter_support.h"
#include "jpeg_file.h"
#include "jpeg_library.h"
#include "ppm_file.h"
#include "trace_line.h"
#include "whole_file.h"

namespace {

// Error record of one decode on the caller's frame: the library's standard
// manager with error_exit replaced by a jump back to `returnPoint`, after the
// message is kept in `message`.
struct DecodeTrap {
    jpeg_error_mgr manager;  // first member: the library hands back &manager
    jmp_buf returnPoint;
    char message[JMSG_LENGTH_MAX];
};

DecodeTrap& trap_of(j_common_ptr cinfo) { return *reinterpret_cast<DecodeTrap*>(cinfo->err); }

[[noreturn]] void keep_message_and_jump(j_common_ptr cinfo) {
    (*cinfo->err->format_message)(cinfo, trap_of(cinfo).message);
    std::longjmp(trap_of(cinfo).returnPoint, 1);
}

[[noreturn]] void fail_with(j_common_ptr cinfo, const char* text) {
    std::snprintf(trap_of(cinfo).message, JMSG_LENGTH_MAX, "%s", text);
    std::longjmp(trap_of(cinfo).returnPoint, 1);
}

// Warnings that mean lost pixels are errors: entropy data cut short, and an
// end of data before every row was delivered (a missing EOI marker after the
// last row stays a warning). Other warnings are dropped.
void emit_or_fail(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    int code = cinfo->err->msg_code;
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    bool rowsMissing = dinfo->output_scanline < dinfo->output_height;
    if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && rowsMissing))
        keep_message_and_jump(cinfo);
}

void refuse_excess_scans(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        fail_with(cinfo, "JPEG stream holds too many scans");
}

// JPEG samples use the full range 0..255; video frames, like the camera's and
// those cyuv makes, the BT.601 video range: luma 16..235, chroma 16..240.
struct VideoRange {
    unsigned char luma[256];
    unsigned char chroma[256];
    VideoRange() {
        for (int v = 0; v < 256; ++v) {
            luma[v] = static_cast<unsigned char>((219 * v + 16 * 255 + 127) / 255);
            chroma[v] = static_cast<unsigned char>((224 * v + 128 * 31 + 127) / 255);
        }
    }
};

const VideoRange kVideoRange;

// Writes the YUYV16 bytes of one or two pixel rows (`rows` of `width`
// pixels, each `components` samples per pixel: Y, Cb, Cr or Y alone).
void interleave_rows(const JSAMPROW* rows, int rowCount, int width, int components,
                     unsigned char* const* targets) {
    for (int x = 0; x < width; x += 2) {
        int columns = x + 1 < width ? 2 : 1;
        unsigned cb = 128;
        unsigned cr = 128;
        if (components == 3) {
            unsigned cbSum = 0;
            unsigned crSum = 0;
            for (int r = 0; r < rowCount; ++r) {
                for (int c = 0; c < columns; ++c) {
                    const unsigned char* pixel = rows[r] + 3 * (x + c);
                    cbSum += pixel[1];
                    crSum += pixel[2];
                }
            }
            unsigned n = static_cast<unsigned>(rowCount * columns);
            cb = (cbSum + n / 2) / n;
            cr = (crSum + n / 2) / n;
        }
        for (int r = 0; r < rowCount; ++r) {
            unsigned char* pair = targets[r] + 2 * x;
            pair[0] = kVideoRange.luma[rows[r][components * x]];
            pair[1] = kVideoRange.chroma[cb];
            if (columns == 2) {
                pair[2] = kVideoRange.luma[rows[r][components * (x + 1)]];
                pair[3] = kVideoRange.chroma[cr];
            }
        }
    }
}

// Where decoded rows go: row y starts at base + y * stride.
struct FrameRows {
    unsigned char* base;
    size_t stride;
    unsigned char* row(int y) const { return base + stride * static_cast<size_t>(y); }
};

// The luma rows per stored chroma row for the usual camera layouts, whose
// stored planes give the 2 x 2 means without upsampling: YCbCr with luma
// sampled 2 x 2 (4:2:0, 2) or 2 x 1 (4:2:2, 1) and both chroma planes 1 x 1.
// 0 for any other layout.
int raw_luma_rows_per_chroma(const jpeg_decompress_struct& cinfo) {
    const jpeg_component_info* c = cinfo.comp_info;
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3 || c[0].h_samp_factor != 2)
        return 0;
    for (int k = 1; k < 3; ++k) {
        if (c[k].h_samp_factor != 1 || c[k].v_samp_factor != 1) return 0;
    }
    return c[0].v_samp_factor == 1 || c[0].v_samp_factor == 2 ? c[0].v_samp_factor : 0;
}

// One output row from stored planes: luma, and the two chroma rows whose
// rounded mean is the chroma of the row's 2 x 2 blocks (the same row twice
// when one stored row covers the block).
// v -> floor((scale v + offset) / 255) for 16 bytes, in 16-bit lanes
// (scale 255 + offset stays below 65535, where
// floor(s / 255) = (s + (s >> 8) + 1) >> 8): the video range tables' values.
inline __m128i video_range_bytes(__m128i v, __m128i scale, __m128i offset) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), scale), offset);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), scale), offset);
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), one), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), one), 8);
    return _mm_packus_epi16(lo, hi);
}

void interleave_stored_row(const unsigned char* luma, const unsigned char* cb0,
                           const unsigned char* cb1, const unsigned char* cr0,
                           const unsigned char* cr1, int width, unsigned char* out) {
    int x = 0;
    // 16 pixels at a time: the chroma means by the rounding byte average, Y
    // and C interleaved as Y Cb Y Cr.
    const __m128i lumaScale = _mm_set1_epi16(219), lumaOffset = _mm_set1_epi16(16 * 255 + 127);
    const __m128i chromaScale = _mm_set1_epi16(224), chromaOffset = _mm_set1_epi16(128 * 31 + 127);
    for (; x + 16 <= width; x += 16) {
        const int c = x >> 1;
        const auto load8 = [c](const unsigned char* row) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c));
        };
        const __m128i y = video_range_bytes(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)), lumaScale, lumaOffset);
        const __m128i cb = _mm_avg_epu8(load8(cb0), load8(cb1));
        const __m128i cr = _mm_avg_epu8(load8(cr0), load8(cr1));
        const __m128i chroma =
            video_range_bytes(_mm_unpacklo_epi8(cb, cr), chromaScale, chromaOffset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(y, chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16),
                         _mm_unpackhi_epi8(y, chroma));
    }
    for (; x + 1 < width; x += 2) {
        const int c = x >> 1;
        out[2 * x] = kVideoRange.luma[luma[x]];
        out[2 * x + 1] = kVideoRange.chroma[(cb0[c] + cb1[c] + 1) >> 1];
        out[2 * x + 2] = kVideoRange.luma[luma[x + 1]];
        out[2 * x + 3] = kVideoRange.chroma[(cr0[c] + cr1[c] + 1) >> 1];
    }
    if (x < width) {
        out[2 * x] = kVideoRange.luma[luma[x]];
        out[2 * x + 1] = kVideoRange.chroma[(cb0[x >> 1] + cb1[x >> 1] + 1) >> 1];
    }
}

// video_range_bytes for 32 bytes, floor(s / 255) as the high half of
// s x 0x8081 shifted by 7 (exact for every s below 65535).
[[gnu::target("avx2")]] inline __m256i video_range_bytes_avx2(__m256i v, __m256i scale,
                                                              __m256i offset) {
    const __m256i zero = _mm256_setzero_si256(), reciprocal = _mm256_set1_epi16(-32639);  // 0x8081
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), scale), offset);
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), scale), offset);
    lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, reciprocal), 7);
    hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, reciprocal), 7);
    return _mm256_packus_epi16(lo, hi);  // in-lane unpack and pack: the byte order kept
}

// interleave_stored_row, 32 pixels at a time, the rest by it.
[[gnu::target("avx2")]] void interleave_stored_row_avx2(const unsigned char* luma,
                                                        const unsigned char* cb0,
                                                        const unsigned char* cb1,
                                                        const unsigned char* cr0,
                                                        const unsigned char* cr1, int width,
                                                        unsigned char* out) {
    const __m256i lumaScale = _mm256_set1_epi16(219),
                  lumaOffset = _mm256_set1_epi16(16 * 255 + 127);
    const __m256i chromaScale = _mm256_set1_epi16(224),
                  chromaOffset = _mm256_set1_epi16(128 * 31 + 127);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const int c = x >> 1;
        const auto load16 = [c](const unsigned char* row) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        };
        const __m256i y = video_range_bytes_avx2(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x)), lumaScale, lumaOffset);
        const __m128i cb = _mm_avg_epu8(load16(cb0), load16(cb1));
        const __m128i cr = _mm_avg_epu8(load16(cr0), load16(cr1));
        // Cb Cr pairs of pixels 0-15, then of pixels 16-31.
        const __m256i pairs = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi8(cb, cr)), _mm_unpackhi_epi8(cb, cr), 1);
        const __m256i chroma = video_range_bytes_avx2(pairs, chromaScale, chromaOffset);
        const __m256i low = _mm256_unpacklo_epi8(y, chroma);   // pixels 0-7, 16-23
        const __m256i high = _mm256_unpackhi_epi8(y, chroma);  // pixels 8-15, 24-31
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 32),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    const int c = x >> 1;
    interleave_stored_row(luma + x, cb0 + c, cb1 + c, cr0 + c, cr1 + c, width - x, out + 2 * x);
}

// Reads the stored planes, one band of DCT rows per call, and interleaves
// them. At 4:2:2 rows y and y ^ 1 (both in the band) share their blocks'
// chroma; a last row without a partner keeps its own. Scratch rows come
// from the library's image pool, freed with the object.
void decode_raw(const JpegLibrary& jpeg, jpeg_decompress_struct& cinfo, int lumaRowsPerChroma,
                const FrameRows& frame) {
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    JSAMPARRAY planes[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& info = cinfo.comp_info[c];
        planes[c] = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, info.width_in_blocks * DCTSIZE,
                                               info.v_samp_factor * DCTSIZE);
    }
    const int band = lumaRowsPerChroma * DCTSIZE;
    const auto interleave = cpu_has_avx2() ? interleave_stored_row_avx2 : interleave_stored_row;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int top = static_cast<int>(cinfo.output_scanline);
        if (jpeg.read_raw_data(&cinfo, planes, band) != static_cast<JDIMENSION>(band))
            fail_with(common, "JPEG rows missing");
        const int rows = top + band <= height ? band : height - top;
        for (int r = 0; r < rows; ++r) {
            int first = r >> 1;
            int second = first;
            if (lumaRowsPerChroma == 1) {
                first = r;
                second = top + (r ^ 1) < height ? r ^ 1 : r;
            }
            interleave(planes[0][r], planes[1][first], planes[1][second], planes[2][first],
                       planes[2][second], width, frame.row(top + r));
        }
    }
}

// Any other layout: full-size YCbCr or grey rows, two at a time, chroma
// replicated by the library and averaged over each 2 x 2 block here.
void decode_rows(const JpegLibrary& jpeg, jpeg_decompress_struct& cinfo, const FrameRows& frame) {
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, width * components, 2);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        const int rowCount = y + 1 < height ? 2 : 1;
        for (int r = 0; r < rowCount; ++r) {
            if (jpeg.read_scanlines(&cinfo, &rows[r], 1) != 1)
                fail_with(common, "JPEG rows missing");
        }
        unsigned char* targets[2] = {frame.row(y), frame.row(y + rowCount - 1)};
        interleave_rows(rows, rowCount, width, components, targets);
    }
}

}  // namespace

namespace {

// Where a decode puts its frame once the JPEG's size is known: rows for it,
// or null after setting `why`. Called once per decode, before any row.
class FrameDestination {
public:
    virtual FrameRows rowsFor(int width, int height, std::string& why) = 0;

protected:
    ~FrameDestination() = default;
};

// Decodes the `size` bytes at `bytes` into the rows `destination` gives.
// False with `error` set on any failure; rows may then be partly written.
bool decode_into(const unsigned char* bytes, size_t size, FrameDestination& destination,
                 std::string& error) {
    if (bytes == nullptr || size == 0) {
        error = "no JPEG data";
        return false;
    }
    const char* unbound = nullptr;
    const JpegLibrary* jpeg = jpeg_library(unbound);
    if (jpeg == nullptr) {
        error = unbound;
        return false;
    }
    jpeg_decompress_struct cinfo;
    DecodeTrap trap;
    jpeg_progress_mgr progress{};
    std::string why;  // before the jump point: a jump never skips its destructor
    cinfo.err = jpeg->std_error(&trap.manager);
    trap.manager.error_exit = keep_message_and_jump;
    trap.manager.emit_message = emit_or_fail;
    trap.message[0] = '\0';
    if (setjmp(trap.returnPoint)) {
        jpeg->destroy_decompress(&cinfo);
        error = trap.message;
        return false;
    }
    jpeg->create_decompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(2 * kMaxImageFileBytes);
    progress.progress_monitor = refuse_excess_scans;
    cinfo.progress = &progress;
    jpeg->mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg->read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3) {
        cinfo.out_color_space = JCS_YCbCr;
    } else if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else {
        fail_with(common, "JPEG colour space is neither YCbCr nor grey");
    }
    const int lumaRowsPerChroma = raw_luma_rows_per_chroma(cinfo);
    cinfo.raw_data_out = lumaRowsPerChroma > 0 ? TRUE : FALSE;
    // Replicated chroma, so that the mean of a 2 x 2 block is the stored sample.
    cinfo.do_fancy_upsampling = FALSE;
    jpeg->calc_output_dimensions(&cinfo);
    const unsigned long long pixels =
        static_cast<unsigned long long>(cinfo.output_width) * cinfo.output_height;
    if (2 * pixels > kMaxImageFileBytes) fail_with(common, "JPEG frame too large");
    const FrameRows frame = destination.rowsFor(static_cast<int>(cinfo.output_width),
                                                static_cast<int>(cinfo.output_height), why);
    if (frame.base == nullptr) {
        jpeg->destroy_decompress(&cinfo);
        error = why;
        return false;
    }
    jpeg->start_decompress(&cinfo);
    if (lumaRowsPerChroma > 0) {
        decode_raw(*jpeg, cinfo, lumaRowsPerChroma, frame);
    } else {
        decode_rows(*jpeg, cinfo, frame);
    }
    jpeg->finish_decompress(&cinfo);
    jpeg->destroy_decompress(&cinfo);
    return true;
}

// A frame of its own for each decode, kept by the caller on success.
class NewFrame : public FrameDestination {
public:
    ~NewFrame() { delete[] bytes; }
    FrameRows rowsFor(int frameWidth, int frameHeight, std::string& why) override {
        width = frameWidth;
        height = frameHeight;
        bytes = new (std::nothrow) unsigned char[2 * static_cast<size_t>(width) * height];
        if (bytes == nullptr) why = "out of memory";
        return {bytes, 2 * static_cast<size_t>(width)};
    }
    int width = 0;
    int height = 0;
    unsigned char* bytes = nullptr;
};

// The caller's frame of a fixed size.
class GivenFrame : public FrameDestination {
public:
    GivenFrame(int width, int height, unsigned char* base, size_t stride)
        : width(width), height(height), rows{base, stride} {}
    FrameRows rowsFor(int frameWidth, int frameHeight, std::string& why) override {
        if (frameWidth == width && frameHeight == height) return rows;
        why = "frame of " + std::to_string(frameWidth) + " x " + std::to_string(frameHeight) +
              ", the stream's are " + std::to_string(width) + " x " + std::to_string(height);
        return {nullptr, 0};
    }

private:
    int width;
    int height;
    FrameRows rows;
};

}  // namespace

bool decode_jpeg_yuyv(const unsigned char* bytes, size_t size, YuyvImage& image,
                      std::string& error) {
    NewFrame frame;
    if (!decode_into(bytes, size, frame, error)) return false;
    image.width = frame.width;
    image.height = frame.height;
    image.bytes.reset(frame.bytes);
    frame.bytes = nullptr;
    return true;
}

bool decode_jpeg_yuyv_into(const unsigned char* bytes, size_t size, int width, int height,
                           unsigned char* rows, size_t stride, std::string& error) {
    GivenFrame frame(width, height, rows, stride);
    return decode_into(bytes, size, frame, error);
}

namespace {

enum class FileRead { done, unreadable, undecodable };

// Reads the file whole and decodes it; the reason of a failure in `why`.
FileRead read_jpeg_tiny(const char* name, YuyvImage& image, std::string& why) {
    std::vector<unsigned char> bytes;
    size_t size = 0;
    if (!readWholeFile(name, bytes, size, why)) return FileRead::unreadable;
    return decode_jpeg_yuyv(bytes.data(), size, image, why) ? FileRead::done
                                                            : FileRead::undecodable;
}

int hand_over(YuyvImage& image, int* width, int* height, unsigned char** buffer) {
    *width = image.width;
    *height = image.height;
    *buffer = image.bytes.release();
    return 1;
}

}  // namespace

int readJpegTiny(const char* name, int* width, int* height, unsigned char** buffer) {
    if (name == nullptr || width == nullptr || height == nullptr || buffer == nullptr) return 0;
    YuyvImage image;
    std::string why;
    switch (read_jpeg_tiny(name, image, why)) {
        case FileRead::done:
            return hand_over(image, width, height, buffer);
        case FileRead::unreadable:
            trace_text("!ifs");
            return 0;
        case FileRead::undecodable:
            trace_line(why, "tinyjpeg_get_errorstring(pjpeg)");
            trace_text("parse error!");
            return 0;
    }
    return 0;
}

int readJpegTiny(const char* name, int* width, int* height, unsigned char** buffer,
                 std::string& why) {
    if (name == nullptr || width == nullptr || height == nullptr || buffer == nullptr) return 0;
    YuyvImage image;
    if (read_jpeg_tiny(name, image, why) != FileRead::done) return 0;
    return hand_over(image, width, height, buffer);
}

bool decodeJpegFrame(const unsigned char* bytes, size_t size, int width, int height,
                     unsigned char* frame) {
    if (bytes == nullptr || frame == nullptr) return false;
    std::string why;
    return decode_jpeg_yuyv_into(bytes, size, width, height, frame,
                                 2 * static_cast<size_t>(width), why);
}
