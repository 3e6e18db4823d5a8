#pragma once

#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

// The entry points of libjpeg that the JPEG readers and writers use, bound
// when the first of them needs one: the library is opened then, so a program
// or step library holding this code loads libjpeg only once a JPEG is read or
// written. create_decompress and create_compress are the functions behind
// libjpeg's jpeg_create_* macros (give JPEG_LIB_VERSION and the struct size).
struct JpegLibrary {
    decltype(&jpeg_std_error) std_error;
    decltype(&jpeg_CreateDecompress) create_decompress;
    decltype(&jpeg_CreateCompress) create_compress;
    decltype(&jpeg_destroy_decompress) destroy_decompress;
    decltype(&jpeg_destroy_compress) destroy_compress;
    decltype(&jpeg_stdio_src) stdio_src;
    decltype(&jpeg_mem_src) mem_src;
    decltype(&jpeg_stdio_dest) stdio_dest;
    decltype(&jpeg_read_header) read_header;
    decltype(&jpeg_calc_output_dimensions) calc_output_dimensions;
    decltype(&jpeg_start_decompress) start_decompress;
    decltype(&jpeg_read_scanlines) read_scanlines;
    decltype(&jpeg_read_raw_data) read_raw_data;
    decltype(&jpeg_finish_decompress) finish_decompress;
    decltype(&jpeg_set_defaults) set_defaults;
    decltype(&jpeg_set_quality) set_quality;
    decltype(&jpeg_start_compress) start_compress;
    decltype(&jpeg_write_scanlines) write_scanlines;
    decltype(&jpeg_finish_compress) finish_compress;
};

// The bound library, opened on the first call (from any thread). Null when it
// cannot be opened or lacks an entry point; `why` then names the library and
// the loader's reason (the same text on every call).
const JpegLibrary* jpeg_library(const char*& why);
