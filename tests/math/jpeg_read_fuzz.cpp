// libFuzzer target: read_JPEG_file on arbitrary bytes must return 0 or 1,
// never crash, hang or leak, and a success must describe its whole buffer.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jpeg_file.h"

namespace {

const std::string& input_path() {
    static const std::string path = "/tmp/jpeg_read_fuzz_" + std::to_string(getpid()) + ".jpg";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(input_path().c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    int width = -1, height = -1;
    unsigned char* buffer = nullptr;
    if (read_JPEG_file(input_path().c_str(), width, height, buffer) == 1) {
        if (width <= 0 || height <= 0 || !buffer) std::abort();
        // Touch the last byte: the buffer must hold width * height * 3 bytes.
        volatile unsigned char last = buffer[static_cast<size_t>(width) * height * 3 - 1];
        (void)last;
        delete[] buffer;
    } else if (buffer || width != -1 || height != -1) {
        std::abort();
    }
    return 0;
}
