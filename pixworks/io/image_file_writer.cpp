/*
 * Picks the JPEG or PPM writer by the endings found in the name and returns 1 for success.
 */
#include "image_file_writer.h"

#include <cstring>
#include <initializer_list>

#include "jpeg_file.h"
#include "ppm_file.h"

namespace {

bool contains_any(const char* name, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        // A part counts anywhere in the name, and JPEG is asked first: "a.jpg.ppm" is written as
        // JPEG.
        if (std::strstr(name, part) != nullptr) return true;
    }
    return false;
}

}  // namespace

int writeImageFile(const char* name, int quality, int width, int height, const unsigned char* rgb) {
    // Sizes must be positive before they are cast to unsigned below.
    if (name == nullptr || rgb == nullptr || width <= 0 || height <= 0) return 0;
    if (contains_any(name, {".jpg", ".jpeg", ".JPG", ".JPEG"})) {
        return write_JPEG_file(name, quality, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), true, rgb);
    }
    if (contains_any(name, {".ppm", ".PPM"}))
        return write_ppm_file(name, width, height, rgb) ? 1 : 0;
    return 0;
}
