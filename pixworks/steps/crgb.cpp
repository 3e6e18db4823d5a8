/*
 * Reads the frame size in init, then edits the header before forwarding it; putData converts each
 * row with yuyv_row_to_rgb, using that width.
 */
#include "crgb.h"

#include "colour_rows.h"

CpuRGB::CpuRGB()
    : ColourConversionStep({"crgb", {fmt::u_1x16, fmt::u_1x16n}}, fmt::u_1x16, fmt::u_1x8) {}

const char* CpuRGB::className() { return "CpuRGB"; }

void CpuRGB::init(psv& header) {
    readFrameSize(header);
    header.remove("VideoFormat", false);
    rewriteFormat(header, "CPU::u_1x8");
    makeTextures();
    forward(header);
}

void CpuRGB::putData(psv& item) {
    convertRows(item, [this](const uint8_t* in, uint8_t* out) { yuyv_row_to_rgb(in, out, frame.width); });
}
