/*
 * Compresses a pixel buffer to JPEG in memory through libjpeg, one row at a time, and returns the
 * bytes as a string.
 */
#include "jpeg_in_memory.h"

#include <cstdlib>

std::string encode_jpeg(const uint8_t* pixels, int width, int height, const JpegEncoding& how) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The standard error manager prints the message and exits the process on a fatal error, so no
    // failure is returned.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &encoded, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = how.components;
    cinfo.in_color_space = how.colorSpace;
    // The defaults depend on in_color_space and overwrite the sampling factors, so this call
    // stands between the two. For RGB input, lumaH = 1 and lumaV = 1 then give full-resolution
    // chroma.
    jpeg_set_defaults(&cinfo);
    if (how.lumaH > 0) cinfo.comp_info[0].h_samp_factor = how.lumaH;
    if (how.lumaV > 0) cinfo.comp_info[0].v_samp_factor = how.lumaV;
    jpeg_set_quality(&cinfo, how.quality, TRUE);
    if (how.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(how.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(encoded), size);
    // libjpeg allocated this buffer because encoded started as null, and jpeg_destroy_compress
    // does not free it.
    std::free(encoded);
    return bytes;
}
