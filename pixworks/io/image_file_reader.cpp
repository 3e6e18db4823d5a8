#include "image_file_reader.h"

#include <cstdio>
#include <string>

#include "jpeg_file.h"
#include "ppm_file.h"
#include "trace_line.h"

int readImageFile(const char* name, int* width, int* height, unsigned char** buffer) {
    if (name == nullptr || width == nullptr || height == nullptr || buffer == nullptr) return 0;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        trace_text("image file not found");
        return 0;
    }
    int kind = 0;
    if (std::fscanf(file, "P%d", &kind) != 1) {
        std::fclose(file);
        return read_JPEG_file(name, *width, *height, *buffer);
    }
    trace_line(std::to_string(kind), "fmt");
    bool read = read_ppm_body(file, kind, name, *width, *height, *buffer);
    std::fclose(file);
    return read ? 1 : 0;
}
