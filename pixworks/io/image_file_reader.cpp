/*
 * Tells Netpbm from JPEG by the first bytes and calls the matching reader. Both public functions
 * share read_image, where a null `why` means that reasons are printed instead of returned.
 */
#include "image_file_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jpeg_file.h"
#include "ppm_file.h"
#include "trace_line.h"

namespace {

// Reads the image; a failure's reason goes to `why`, or is printed without one.
int read_image(const char* name, int* width, int* height, unsigned char** buffer,
               std::string* why) {
    if (name == nullptr || width == nullptr || height == nullptr || buffer == nullptr) return 0;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        if (why != nullptr) {
            *why = std::string("cannot be opened: ") + std::strerror(errno);
        } else {
            trace_text("image file not found");
        }
        return 0;
    }
    int kind = 0;
    // "P6" gives kind 6 and leaves the position behind the number, where read_ppm_body goes on. A
    // JPEG file starts with the byte 0xFF, so nothing matches; it is closed here and read again by
    // name.
    if (std::fscanf(file, "P%d", &kind) != 1) {
        std::fclose(file);
        return why != nullptr ? read_JPEG_file(name, *width, *height, *buffer, *why)
                              : read_JPEG_file(name, *width, *height, *buffer);
    }
    trace_line(std::to_string(kind), "fmt");
    std::string reason;
    // The reason is collected locally, as it may go either to the caller or to standard error.
    bool read = read_ppm_body(file, kind, *width, *height, *buffer, reason);
    std::fclose(file);
    if (read) return 1;
    if (why != nullptr) {
        *why = reason;
    } else {
        std::fprintf(stderr, "%s: %s\n", name, reason.c_str());
    }
    return 0;
}

}  // namespace

int readImageFile(const char* name, int* width, int* height, unsigned char** buffer) {
    return read_image(name, width, height, buffer, nullptr);
}

int readImageFile(const char* name, int* width, int* height, unsigned char** buffer,
                  std::string& why) {
    return read_image(name, width, height, buffer, &why);
}
