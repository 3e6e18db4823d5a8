/*
 * Turns each YUYV row into 16-bit samples of one channel; the channel and width kept from the last
 * header apply to all frames that follow it.
 */
#include "c3f.h"

#include "colour_rows.h"
#include "header_keys.h"

Cpu3f::Cpu3f()
    : ColourConversionStep({"c3f", {fmt::u_1x16, fmt::u_1x16n}}, fmt::u_1x16, fmt::u_1x16) {}

const char* Cpu3f::className() { return "Cpu3f"; }

void Cpu3f::init(psv& header) {
    readFrameSize(header);
    header.remove("VideoFormat", false);
    channel =
        header.isFound("c3f") ? setup_int(setup_group(header, "c3f", "c3f"), "color", "c3f") : 0;
    rewriteFormat(header, "CPU::u_1x16");
    makeTextures();
    // Forwarded last, so later steps see the rewritten header.
    forward(header);
}

void Cpu3f::putData(psv& item) {
    convertRows(item, [this](const uint8_t* in, uint8_t* out) {
        yuyv_row_channel(in, reinterpret_cast<uint16_t*>(out), frame.width, channel);
    });
}
