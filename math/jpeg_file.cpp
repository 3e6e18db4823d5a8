#include "jpeg_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <jerror.h>

#include "jpeg_library.h"

namespace {

// Error record of one library call: libjpeg-turbo's standard manager, whose
// error_exit is replaced so that it reports the message and jumps back to
// return_point instead of calling exit. A message is printed on standard
// error, or kept in `why` when the caller gave one (warnings are then
// dropped). Lives on the caller's frame.
struct JpegErrorTrap {
    jpeg_error_mgr manager;  // first member: libjpeg hands back &manager
    jmp_buf return_point;
    void (*standard_emit)(j_common_ptr, int);
    std::string* why;
};

JpegErrorTrap& trap_of(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrorTrap*>(cinfo->err); }

[[noreturn]] void jump_back(j_common_ptr cinfo) { std::longjmp(trap_of(cinfo).return_point, 1); }

void report(std::string* why, const char* text) {
    if (why != nullptr) {
        *why = text;
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

[[noreturn]] void report_and_jump_back(j_common_ptr cinfo, const char* text) {
    report(trap_of(cinfo).why, text);
    jump_back(cinfo);
}

[[noreturn]] void print_and_jump_back(j_common_ptr cinfo) {
    if (trap_of(cinfo).why != nullptr) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        report_and_jump_back(cinfo, text);
    }
    (*cinfo->err->output_message)(cinfo);
    jump_back(cinfo);
}

// True when the stream's only scan holds every component, so that the scan
// data is the rest of the file and an early end shows up as missing entropy
// data (JWRN_HIT_MARKER) wherever pixels are lost.
bool reading_single_full_scan(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return false;
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    return !dinfo->progressive_mode && dinfo->input_scan_number == 1 && dinfo->num_components > 0 &&
           dinfo->comps_in_scan == dinfo->num_components;
}

// Warnings that mean lost image data are errors: entropy data that ends before
// the last block, and an end of file before the last scan. A file whose single
// scan is complete but whose EOI marker is missing keeps the library's
// warning, like every other warning.
void emit_with_data_loss_check(j_common_ptr cinfo, int msg_level) {
    if (msg_level < 0) {
        const int code = cinfo->err->msg_code;
        if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && !reading_single_full_scan(cinfo)))
            print_and_jump_back(cinfo);
    }
    if (trap_of(cinfo).why == nullptr) trap_of(cinfo).standard_emit(cinfo, msg_level);
}

jpeg_error_mgr* install_trap(const JpegLibrary& jpeg, JpegErrorTrap& trap, std::string* why) {
    trap.why = why;
    jpeg.std_error(&trap.manager);
    trap.manager.error_exit = print_and_jump_back;
    trap.standard_emit = trap.manager.emit_message;
    trap.manager.emit_message = emit_with_data_loss_check;
    return &trap.manager;
}

void refuse_excess_scans(j_common_ptr cinfo) {
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number <= kMaxJpegScans) return;
    char text[JMSG_LENGTH_MAX];
    std::snprintf(text, sizeof text, "JPEG file holds more than %d scans", kMaxJpegScans);
    report_and_jump_back(cinfo, text);
}

struct DecodedImage {
    int width;
    int height;
    unsigned char* pixels;
};

// Decodes the JPEG stream of `file` into a new RGB buffer. Returns false after
// reporting the reason (JpegErrorTrap); nothing is then left allocated.
bool decode_rgb(FILE* file, DecodedImage& image, std::string* why) {
    const char* unbound = nullptr;
    const JpegLibrary* jpeg = jpeg_library(unbound);
    if (jpeg == nullptr) {
        report(why, unbound);
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    jpeg_progress_mgr progress{};
    unsigned char* volatile pixels = nullptr;
    cinfo.err = install_trap(*jpeg, trap, why);
    if (setjmp(trap.return_point)) {
        jpeg->destroy_decompress(&cinfo);
        delete[] pixels;
        return false;
    }
    jpeg->create_decompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(2 * kMaxJpegPixelBytes);
    progress.progress_monitor = refuse_excess_scans;
    cinfo.progress = &progress;
    jpeg->stdio_src(&cinfo, file);
    jpeg->read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg->calc_output_dimensions(&cinfo);
    const unsigned long long row_bytes = 3ull * cinfo.output_width;
    const unsigned long long total_bytes = row_bytes * cinfo.output_height;
    // Texts are formatted on the stack: a jump back skips destructors.
    auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    char text[JMSG_LENGTH_MAX];
    if (total_bytes > kMaxJpegPixelBytes) {
        std::snprintf(text, sizeof text,
                      "JPEG image of %u x %u pixels exceeds the limit of %llu bytes",
                      cinfo.output_width, cinfo.output_height, kMaxJpegPixelBytes);
        report_and_jump_back(common, text);
    }
    pixels = new (std::nothrow) unsigned char[total_bytes];
    if (!pixels) {
        std::snprintf(text, sizeof text, "out of memory for a JPEG image of %llu bytes",
                      total_bytes);
        report_and_jump_back(common, text);
    }
    jpeg->start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        std::snprintf(text, sizeof text, "JPEG decoder delivered %d components instead of 3",
                      cinfo.output_components);
        report_and_jump_back(common, text);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + cinfo.output_scanline * row_bytes;
        jpeg->read_scanlines(&cinfo, &row, 1);
    }
    jpeg->finish_decompress(&cinfo);
    jpeg->destroy_decompress(&cinfo);
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.pixels = pixels;
    return true;
}

// Compresses the pixels into the open `file`. Returns false after printing the
// library's message.
bool encode(FILE* file, int quality, unsigned int width, unsigned int height, bool rgb,
            const unsigned char* src) {
    const char* unbound = nullptr;
    const JpegLibrary* jpeg = jpeg_library(unbound);
    if (jpeg == nullptr) {
        std::fprintf(stderr, "%s\n", unbound);
        return false;
    }
    jpeg_compress_struct cinfo;
    JpegErrorTrap trap;
    unsigned char* volatile grey_row = nullptr;
    cinfo.err = install_trap(*jpeg, trap, nullptr);
    if (setjmp(trap.return_point)) {
        jpeg->destroy_compress(&cinfo);
        delete[] grey_row;
        return false;
    }
    jpeg->create_compress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg->stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg->set_defaults(&cinfo);
    jpeg->set_quality(&cinfo, quality, TRUE);
    const size_t row_bytes = 3u * static_cast<size_t>(width);
    if (!rgb) {
        grey_row = new (std::nothrow) unsigned char[row_bytes];
        if (!grey_row) {
            std::fprintf(stderr, "out of memory for a JPEG row of %zu bytes\n", row_bytes);
            jump_back(reinterpret_cast<j_common_ptr>(&cinfo));
        }
    }
    jpeg->start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const size_t y = cinfo.next_scanline;
        JSAMPROW row;
        if (rgb) {
            // libjpeg only reads the rows it is given, despite the non-const type.
            row = const_cast<JSAMPROW>(src + y * row_bytes);
        } else {
            const unsigned char* grey = src + y * width;
            row = grey_row;
            for (size_t x = 0; x < width; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[x];
        }
        jpeg->write_scanlines(&cinfo, &row, 1);
    }
    jpeg->finish_compress(&cinfo);
    jpeg->destroy_compress(&cinfo);
    delete[] grey_row;
    return true;
}

int read_jpeg(const char* filename, int& width, int& height, unsigned char*& buffer,
              std::string* why) {
    FILE* file = filename ? std::fopen(filename, "rb") : nullptr;
    if (!file) {
        if (why != nullptr) {
            *why = std::string("cannot be opened: ") + std::strerror(errno);
        } else {
            std::fprintf(stderr, "can't open %s\n", filename ? filename : "(null)");
        }
        return 0;
    }
    DecodedImage image{};
    const bool decoded = decode_rgb(file, image, why);
    std::fclose(file);
    if (!decoded) return 0;
    width = image.width;
    height = image.height;
    buffer = image.pixels;
    return 1;
}

}  // namespace

int read_JPEG_file(const char* filename, int& width, int& height, unsigned char*& buffer) {
    return read_jpeg(filename, width, height, buffer, nullptr);
}

int read_JPEG_file(const char* filename, int& width, int& height, unsigned char*& buffer,
                   std::string& why) {
    return read_jpeg(filename, width, height, buffer, &why);
}

int write_JPEG_file(const char* filename, int quality, unsigned int width, unsigned int height,
                    bool rgb, const unsigned char* src) {
    if (!filename || !src) {
        std::fprintf(stderr, "write_JPEG_file: no %s\n", filename ? "pixels" : "file name");
        return 0;
    }
    if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        std::fprintf(stderr, "%s: cannot write a JPEG image of %u x %u pixels\n", filename, width,
                     height);
        return 0;
    }
    FILE* file = std::fopen(filename, "wb");
    if (!file) {
        std::fprintf(stderr, "can't open %s\n", filename);
        return 0;
    }
    const bool encoded = encode(file, quality, width, height, rgb, src);
    const bool closed = std::fclose(file) == 0;
    if (encoded && !closed) std::fprintf(stderr, "%s: write error on close\n", filename);
    return encoded && closed ? 1 : 0;
}
