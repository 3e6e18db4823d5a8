#include "FrameShape.h"

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "handles.h"
#include "header_keys.h"
#include "psv.h"

namespace {

const char* type_name(eType type) { return is_valid_type(type) ? cNameSpace::typeName[type] : "invalid"; }

}  // namespace

FrameShape FrameShape::fromHeader(const psv& header, const char* step) {
    FrameShape shape;
    shape.width = setup_int(header, "dataX", step);
    shape.height = setup_int(header, "dataY", step);
    require_at_least(step, "dataX", shape.width, 0);
    require_at_least(step, "dataY", shape.height, 0);
    psv format;
    if (header.find("dataFormat", format) && format.type() == String) shape.format = getDataFormat(format.rString());
    return shape;
}

void FrameShape::writeSize(psv& header) const {
    set_int_member(header, "dataX", width);
    set_int_member(header, "dataY", height);
}

bool FrameShape::fits(const cArray& pixels) const {
    return onCpu() && pixels.type == element() && pixels.dx == rowElements() && pixels.dy == height &&
           pixels.dz == 1;
}

std::string FrameShape::mismatch(const cArray& pixels, const std::string& what) const {
    if (fits(pixels)) return "";
    if (!onCpu()) return what + ": the stream's dataFormat " + describe() + " has no CPU layout";
    return what + " of " + array_shape(pixels) + " does not fit the stream's " + describe() + " frames of " +
           std::to_string(rowElements()) + " x " + std::to_string(height) + " x 1 " + type_name(element());
}

std::string FrameShape::describe() const {
    return std::to_string(width) + " x " + std::to_string(height) + " " + formatName(format);
}

std::string array_shape(const cArray& array) {
    return std::to_string(array.dx) + " x " + std::to_string(array.dy) + " x " + std::to_string(array.dz) + " " +
           type_name(array.type);
}

cArray& checked_pixels(uint32_t handle, const FrameShape& shape) {
    cArray* pixels = getPhA(handle);
    if (pixels != nullptr && shape.fits(*pixels)) return *pixels;
    // The message is built only here: every frame that passes a ring is checked.
    std::string frame = "frame of handle " + std::to_string(handle);
    if (pixels == nullptr) err("%s", (frame + " holds no CPU pixel array").c_str());
    err("%s", shape.mismatch(*pixels, frame).c_str());
}
