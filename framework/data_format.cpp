/*
 * Translates between text and the codes for pixel formats and cores, using case-sensitive
 * substring searches in a fixed order. That order decides the answer when a text contains several
 * names.
 */
#include "data_format.h"

namespace {

struct FormatName {
    const char* name;
    eMode code;
};

// Search order: the names that contain another name come first.
constexpr FormatName kFormatNames[] = {
    {"f_2x32", fmt::f_2x32},   {"u_2x16", fmt::u_2x16},   {"f_1x32n", fmt::f_1x32n},
    {"f_4x16n", fmt::f_4x16n}, {"f_4x32n", fmt::f_4x32n}, {"u_1x16n", fmt::u_1x16n},
    {"f_1x16", fmt::f_1x16},   {"f_1x32", fmt::f_1x32},   {"f_4x16", fmt::f_4x16},
    {"f_4x32", fmt::f_4x32},   {"u_1x16", fmt::u_1x16},   {"u_1x8", fmt::u_1x8},
    {"u_4x8", fmt::u_4x8},     {"f_2x16", fmt::f_2x16},
};

}  // namespace

int getDataFormat(const std::string& text) {
    for (const FormatName& format : kFormatNames) {
        // A text with f_4x16n also contains f_4x16, but the longer name stands earlier in the
        // table and wins.
        if (text.find(format.name) != std::string::npos) return format.code;
    }
    return fmt::none;
}

const char* formatName(eMode mode) {
    if (mode == fmt::none) return "none";
    for (const FormatName& format : kFormatNames) {
        if (format.code == mode) return format.name;
    }
    return "unknown";
}

// Zero channels mark a mode without a layout; the caller's layout is then left untouched.
bool pixel_layout(eMode mode, PixelLayout& layout) {
    const PixelLayout found = cpu_layout(mode);
    if (found.channels == 0) return false;
    layout = found;
    return true;
}

int getCore(const std::string& text) {
    // A text that names both cores gives cpu.
    if (text.find("CPU") != std::string::npos) return core::cpu;
    if (text.find("GPU") != std::string::npos) return core::gpu;
    return core::any;
}
