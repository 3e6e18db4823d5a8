/*
 * Turns frames with three 8-bit channels per pixel into one 16-bit value per pixel: init rewrites
 * the stream header before passing it on, and putData hands a per-row function to the inherited
 * row loop.
 */
#include "c3t1.h"

#include <string>

#include "colour_rows.h"
#include "trace_line.h"

CpuRGB2u16::CpuRGB2u16() : ColourConversionStep(fmt::u_1x8, 3, fmt::u_1x16, 1) {}

const char* CpuRGB2u16::className() { return "CpuRGB2u16"; }

void CpuRGB2u16::init(psv& header) {
    header.print("CpuRGB2u16::in::");
    readFrameSize(header);
    rewriteFormat(header, "CPU::u_1x16");
    makeTextures();
    header.print("CpuRGB2u16::out::");
    forward(header);
}

void CpuRGB2u16::putData(psv& item) {
    // A local flag, so the three trace lines appear once per item, at its first row, and not for
    // each row.
    bool firstRow = true;
    convertRows(item, [&](const uint8_t* in, uint8_t* out, const cArray& incoming) {
        if (firstRow) {
            trace_line(std::to_string(incoming.dx), "view0->getX()");
            trace_line(std::to_string(incoming.dy), "view0->getY()");
            trace_line(std::to_string(dataX), "W");
            firstRow = false;
        }
        rgb_row_magnitude(in, reinterpret_cast<uint16_t*>(out), dataX);
    });
}
