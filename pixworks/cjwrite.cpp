/*
 * Saves passing frames as numbered image files and sends them on. init settles the file name,
 * quality and sample format; putData takes the frame into the step's texture, has rgbOf turn it
 * into packed RGB rows, writes the file and counts the name up. 8-bit frames already are RGB,
 * while 16-bit ones are converted as video or as grey values.
 */
#include "cjwrite.h"

#include <cstring>
#include <iostream>

#include "ConsoleLine.h"
#include "cArray.h"
#include "colour_rows.h"
#include "err.h"
#include "frame_pixels.h"
#include "header_keys.h"
#include "image_file_writer.h"
#include "optional_string.h"
#include "step_file_number.h"
#include "trace_line.h"

namespace {

// Counts the number in the file part of the name up by one; the directory
// part never changes, so a wrapping number cannot move the output elsewhere.
void count_file_name(std::string& name) {
    // "run12/img0009.jpg" is split after the slash, so only "img0009.jpg" reaches the counter and
    // the 12 stays. A name without a slash is counted whole.
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string file = name.substr(start);
    stepFileNumber(file, 1);
    name.replace(start, std::string::npos, file);
}

}  // namespace

Cjwrite::~Cjwrite() = default;

const char* Cjwrite::className() { return "Cjwrite"; }

void Cjwrite::init(psv& header) {
    // Dropped first, so that after a header that fails a check below putData finds the step not
    // set up.
    texture.reset();
    if (!header.isFound("cjwrite")) err("[%s] not found", "cjwrite");
    fileName = "default0000.jpg";
    optional_string(header, "cjwrite", "name", fileName);
    quality = optional_int(header, "cjwrite", "quality", 75);
    video = header.isFound("VideoFormat");
    format = fmt::u_1x8;
    psv found;
    if (header.find("dataFormat", found)) format = getDataFormat(found.rString());
    if (format != fmt::u_1x8 && format != fmt::u_1x16 && format != fmt::u_1x16n) {
        err("%s", ("Cjwrite: [dataFormat] " + found.rString() +
                   " cannot be written as an image, only CPU::u_1x8 and CPU::u_1x16")
                      .c_str());
    }
    readFrameSize(header);
    window = optional_int(header, "viewer", "window", 256);
    level = optional_int(header, "viewer", "level", 128);
    // An RGB pixel takes three 8-bit elements, so a frame 640 pixels wide needs rows of 1920; a
    // 16-bit pixel takes one.
    remake(texture, format == fmt::u_1x8 ? 3 * dataX : dataX, dataY, 1, format);
    forward(header);
}

const unsigned char* Cjwrite::rgbOf(const cArray& pixels) {
    const size_t rowBytes = 3 * static_cast<size_t>(dataX);
    // Rows exactly this wide are already packed and are used in place. Otherwise the result lies
    // in `converted`, which the next conversion overwrites, so the pointer serves only the current
    // frame.
    if (format == fmt::u_1x8 && pixels.dx == 3 * dataX) return pixels.data;
    converted.resize(rowBytes * dataY);
    for (int y = 0; y < dataY; ++y) {
        const uint8_t* row = pixels.getOffset(0, y, 0);
        uint8_t* target = converted.data() + y * rowBytes;
        if (format == fmt::u_1x8) {
            std::memcpy(target, row, rowBytes);
        } else if (video) {
            yuyv_row_to_rgb(row, target, dataX);
        } else {
            // Window and level matter only on this path, for 16-bit frames whose header had no
            // "VideoFormat".
            grey_row_to_rgb(reinterpret_cast<const uint16_t*>(row), target, dataX, window, level);
        }
    }
    return converted.data();
}

void Cjwrite::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    // exchangeIn checks rows of dataX elements; an RGB row is three times as wide.
    checked_pixels(itemHandle(item), format, format == fmt::u_1x8 ? 3 * dataX : dataX, dataY);
    psv outgoing = copyOf(item);
    exchangeIn(item, *texture, 0, format);
    const unsigned char* rgb = rgbOf(*getPhA(textureHandle(*texture)));
    if (format != fmt::u_1x8) trace_line(fileName, "filename.c_str()");
    // A failed write is only reported: the frame still passes on and the number still advances,
    // which leaves a gap in the sequence.
    if (writeImageFile(fileName.c_str(), quality, dataX, dataY, rgb) != 1)
        ConsoleLine(std::cerr) << "Cjwrite: " << fileName << " was not written\n";
    count_file_name(fileName);
    setHandle(outgoing, textureHandle(*texture));
    passTimed(outgoing, started);
}
