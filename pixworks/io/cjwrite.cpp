/*
 * Turns each incoming frame into RGB bytes and writes them to the next numbered file. init settles
 * the format, the grey window and the texture; putData then takes the frame into that texture,
 * converts it if needed, writes it and passes on a copy of the item that refers to the texture.
 * The file name is the state carried from one item to the next.
 */
#include "cjwrite.h"

#include <iostream>

#include "ConsoleLine.h"
#include "cArray.h"
#include "colour_rows.h"
#include "err.h"
#include "FrameShape.h"
#include "handles.h"
#include "header_keys.h"
#include "image_file_writer.h"
#include "step_file_number.h"
#include "trace_line.h"

namespace {

// Counts the number in the file part of the name up by one; the directory
// part never changes, so a wrapping number cannot move the output elsewhere.
void count_file_name(std::string& name) {
    // For "run7/img009.jpg" the file part starts at 5, so "img009.jpg" becomes "img010.jpg" and
    // the 7 stays.
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string file = name.substr(start);
    stepFileNumber(file, 1);
    name.replace(start, std::string::npos, file);
}

}  // namespace

Cjwrite::~Cjwrite() = default;

const char* Cjwrite::className() { return "Cjwrite"; }

StepFrame::FrameIntake Cjwrite::frameIntake() const {
    return {"cjwrite", {fmt::u_1x8, fmt::u_1x16, fmt::u_1x16n}};
}

void Cjwrite::init(psv& header) {
    // Dropped first, so that after a set-up that throws, putData is refused instead of working
    // with the old texture.
    texture.reset();
    if (!header.isFound("cjwrite")) err("[%s] not found", "cjwrite");
    fileName = "default0000.jpg";
    optional_string(header, "cjwrite", "name", fileName, "Cjwrite");
    quality = optional_int(header, "cjwrite", "quality", 75, "Cjwrite");
    video = header.isFound("VideoFormat");
    eMode format = fmt::u_1x8;
    if (header.isFound("dataFormat"))
        format = getDataFormat(setup_string(header, "dataFormat", stepName()));
    // An unknown name: the frame has refused the known ones the step does not take.
    if (format == fmt::none) refuseFormat(header);
    readFrameSize(header, format);
    window = optional_int(header, "viewer", "window", 256, "Cjwrite");
    level = optional_int(header, "viewer", "level", 128, "Cjwrite");
    remake(texture, frame, 1);
    forward(header);
}

const unsigned char* Cjwrite::rgbOf(const cArray& pixels) {
    // RGB bytes are used in place; other formats go through `converted`, whose contents last until
    // the next call.
    if (frame.format == fmt::u_1x8) return pixels.data;
    const size_t rowBytes = FrameShape(frame.width, frame.height, fmt::u_1x8).rowBytes();
    converted.resize(rowBytes * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* row = pixels.getOffset(0, y, 0);
        uint8_t* target = converted.data() + y * rowBytes;
        if (video) {
            yuyv_row_to_rgb(row, target, frame.width);
        } else {
            grey_row_to_rgb(reinterpret_cast<const uint16_t*>(row), target, frame.width, window, level);
        }
    }
    return converted.data();
}

void Cjwrite::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    // Copied before exchangeIn works on the item; the copy is what leaves the step, with its
    // handle set to this texture below.
    psv outgoing = deepCopy(item);
    exchangeIn(item, *texture, 0, frame);
    const unsigned char* rgb = rgbOf(texturePixels(*texture));
    if (frame.format != fmt::u_1x8) trace_line(fileName, "filename.c_str()");
    if (writeImageFile(fileName.c_str(), quality, frame.width, frame.height, rgb) != 1) {
        ConsoleLine(std::cerr) << "Cjwrite: " << fileName << " was not written\n";
        noteFailureGoneOn();
    }
    // Counts up after a failed write too, so the numbers keep in step with the items.
    count_file_name(fileName);
    setHandle(outgoing, textureHandle(*texture));
    passTimed(outgoing, started);
}
