/*
 * Opens the JPEG library at run time and resolves its entry points into a table of function
 * pointers. bind_library fills one Binding through bind and stops at the first failure;
 * jpeg_library keeps that Binding for the life of the process and hands out pointers into it. A
 * failure is kept just like a success, so a failed load is not tried again.
 */
#include "jpeg_library.h"

#include <dlfcn.h>

#include <string>

namespace {

struct Binding {
    JpegLibrary entries{};
    bool bound = false;
    std::string why;
};

template <class Function>
bool bind(void* library, const char* name, Function& entry, std::string& why) {
    // The cast takes its type from the field passed as `entry`, so the compiler cannot tell
    // whether `name` belongs to it; each name and field must be paired by hand.
    entry = reinterpret_cast<Function>(dlsym(library, name));
    if (entry != nullptr) return true;
    why = std::string(JPEG_LIBRARY_NAME) + " has no " + name;
    return false;
}

Binding bind_library() {
    Binding binding;
    // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, not at a
    // later call.
    void* library = dlopen(JPEG_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        binding.why = std::string("cannot load ") + JPEG_LIBRARY_NAME + ": " +
                      (reason != nullptr ? reason : "unknown reason");
        return binding;
    }
    JpegLibrary& e = binding.entries;
    std::string& why = binding.why;
    // The && chain ends at the first missing name, so `why` names that one and the later entries
    // stay null.
    binding.bound =
        bind(library, "jpeg_std_error", e.std_error, why) &&
        bind(library, "jpeg_CreateDecompress", e.create_decompress, why) &&
        bind(library, "jpeg_CreateCompress", e.create_compress, why) &&
        bind(library, "jpeg_destroy_decompress", e.destroy_decompress, why) &&
        bind(library, "jpeg_destroy_compress", e.destroy_compress, why) &&
        bind(library, "jpeg_stdio_src", e.stdio_src, why) &&
        bind(library, "jpeg_mem_src", e.mem_src, why) &&
        bind(library, "jpeg_stdio_dest", e.stdio_dest, why) &&
        bind(library, "jpeg_read_header", e.read_header, why) &&
        bind(library, "jpeg_calc_output_dimensions", e.calc_output_dimensions, why) &&
        bind(library, "jpeg_start_decompress", e.start_decompress, why) &&
        bind(library, "jpeg_read_scanlines", e.read_scanlines, why) &&
        bind(library, "jpeg_read_raw_data", e.read_raw_data, why) &&
        bind(library, "jpeg_finish_decompress", e.finish_decompress, why) &&
        bind(library, "jpeg_set_defaults", e.set_defaults, why) &&
        bind(library, "jpeg_set_quality", e.set_quality, why) &&
        bind(library, "jpeg_start_compress", e.start_compress, why) &&
        bind(library, "jpeg_write_scanlines", e.write_scanlines, why) &&
        bind(library, "jpeg_finish_compress", e.finish_compress, why);
    // The library stays open for the rest of the process.
    return binding;
}

}  // namespace

const JpegLibrary* jpeg_library(const char*& why) {
    // Initialised once even with concurrent callers, and const afterwards, so the returned
    // pointers stay valid. `why` is set on success too: test the returned pointer, not the text.
    static const Binding binding = bind_library();
    why = binding.why.c_str();
    return binding.bound ? &binding.entries : nullptr;
}
