/*
 * Holds a stream's frame size and format, takes them from its header and tests pixel arrays
 * against them. fromHeader checks the size range under the step's name, while announcedBy just
 * answers whether a size is there. fits is the single test of an array; mismatch and
 * checked_pixels build on it and put a failure into words.
 */
#include "FrameShape.h"

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "handles.h"
#include "header_keys.h"
#include "psv.h"

namespace {

// An invalid code would index outside the name table, and these names go into error messages.
const char* type_name(eType type) { return is_valid_type(type) ? cNameSpace::typeName[type] : "invalid"; }

eMode format_of(const psv& header) {
    psv format;
    // A header without a dataFormat string gives fmt::none, not an error.
    return header.find("dataFormat", format) && format.type() == String
               ? getDataFormat(format.rString())
               : fmt::none;
}

bool int_member(const psv& header, const char* key, int32_t& value) {
    const psv* member = header.rNs().lookup(key);
    if (member == nullptr || member->type() != Int) return false;
    value = member->rInt();
    return true;
}

}  // namespace

FrameShape::FrameShape(int32_t width, int32_t height, eMode format)
    : width(width), height(height), format(format) {
    requireSupported("frame size");
}

FrameShape FrameShape::fromHeader(const psv& header, const char* step) {
    FrameShape shape;
    shape.width = setup_int(header, "dataX", step);
    shape.height = setup_int(header, "dataY", step);
    // Checked by hand, as shape was not built with the checking constructor.
    shape.requireSupported(step);
    shape.format = format_of(header);
    return shape;
}

// Ranges are not checked here, so a size of -1 is still announced. shape is written only on
// success; after false it keeps its old value.
bool FrameShape::announcedBy(const psv& header, FrameShape& shape) {
    FrameShape announced;
    if (header.type() != Struct || !int_member(header, "dataX", announced.width) ||
        !int_member(header, "dataY", announced.height)) {
        return false;
    }
    announced.format = format_of(header);
    shape = announced;
    return true;
}

void FrameShape::requireSupported(const char* step) const {
    // 0 is accepted, so an empty frame is a supported size.
    require_within(step, "dataX", width, 0, kMaxSide);
    require_within(step, "dataY", height, 0, kMaxSide);
}

void FrameShape::writeSize(psv& header) const {
    set_int_member(header, "dataX", width);
    set_int_member(header, "dataY", height);
}

bool FrameShape::fits(const cArray& pixels) const {
    // dx counts elements, not pixels: CTexture gives a frame of width 640 with 4 channels a dx of
    // 2560.
    return onCpu() && pixels.type == element() && pixels.dx == rowElements() && pixels.dy == height &&
           pixels.dz == 1;
}

std::string FrameShape::mismatch(const cArray& pixels, const std::string& what) const {
    if (fits(pixels)) return "";
    // Asked before the sizes, since without a CPU layout there is no expected array to describe.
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
    // err must not return: the next line dereferences pixels, and the function ends without a
    // return statement.
    if (pixels == nullptr) err("%s", (frame + " holds no CPU pixel array").c_str());
    err("%s", shape.mismatch(*pixels, frame).c_str());
}
