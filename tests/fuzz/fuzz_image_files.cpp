// Arbitrary bytes as an image file: those that begin with "P" go through the
// Netpbm reader, all others through the JPEG-to-YUYV16 decoder of cjreadf.
// Neither may crash, hang or leak; a success must deliver a whole frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "jpeg_yuyv.h"
#include "ppm_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'P') {
        std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (file == nullptr) return 0;
        int kind = 0;
        int width = 0;
        int height = 0;
        unsigned char* buffer = nullptr;
        std::string why;
        if (std::fscanf(file, "P%d", &kind) == 1 &&
            read_ppm_body(file, kind, width, height, buffer, why)) {
            std::unique_ptr<unsigned char[]> owned(buffer);
            if (width <= 0 || height <= 0) __builtin_trap();
            volatile unsigned char last = buffer[3 * static_cast<size_t>(width) * height - 1];
            (void)last;
        }
        std::fclose(file);
        return 0;
    }
    YuyvImage image;
    std::string error;
    if (decode_jpeg_yuyv(data, size, image, error)) {
        if (image.width <= 0 || image.height <= 0 || !image.bytes) __builtin_trap();
        volatile unsigned char last =
            image.bytes[2 * static_cast<size_t>(image.width) * image.height - 1];
        (void)last;
    }
    return 0;
}
