/*
 * Writes one 16-bit magnitude for each RGB pixel, row by row; the header has to come first,
 * because it sets the size by which the frames are converted.
 */
#include "c3t1.h"

#include <string>

#include "colour_rows.h"
#include "trace_line.h"

CpuRGB2u16::CpuRGB2u16() : ColourConversionStep({"c3t1", {fmt::u_1x8}}, fmt::u_1x8, fmt::u_1x16) {}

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
    convertFrames(item, [this](const cArray& in, cArray& out) {
        // The array's own dimensions are only printed; the rows are converted by the header's
        // width and height.
        trace_line(std::to_string(in.dx), "view0->getX()");
        trace_line(std::to_string(in.dy), "view0->getY()");
        trace_line(std::to_string(frame.width), "W");
        convert_rows(in, out, frame.height, [this](const uint8_t* inRow, uint8_t* outRow) {
            rgb_row_magnitude(inRow, reinterpret_cast<uint16_t*>(outRow), frame.width);
        });
    });
}
