/*
 * Rewrites the header before passing it on, then converts frames row by row using the frame width,
 * so the size has to be read before the first row.
 */
#include "cyuv.h"

#include <string>

#include "colour_rows.h"

CpuYUV::CpuYUV() : ColourConversionStep({"cyuv", {fmt::u_1x8}}, fmt::u_1x8, fmt::u_1x16) {}

const char* CpuYUV::className() { return "CpuYUV"; }

void CpuYUV::init(psv& header) {
    readFrameSize(header);
    // Removed first because declare refuses a member that is already there.
    header.remove("VideoFormat", false);
    header.declare("VideoFormat", std::string("YUYV16"), true);
    rewriteFormat(header, "CPU::u_1x16");
    makeTextures();
    forward(header);
}

void CpuYUV::putData(psv& item) {
    convertRows(item, [this](const uint8_t* in, uint8_t* out) { rgb_row_to_yuyv(in, out, frame.width); });
}
