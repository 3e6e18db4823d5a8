/*
 * Checks a CPU pixel array against the stream's frame format and size. checked_pixels resolves the
 * handle, leaves the element type to check_elements and then tests the dimensions itself. The
 * order matters: each test relies on err having thrown when an earlier one failed.
 */
#include "frame_pixels.h"

#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "handles.h"

namespace {

const char* type_name(eType type) { return is_valid_type(type) ? cNameSpace::typeName[type] : "invalid"; }

}  // namespace

void check_elements(const cArray& pixels, eMode mode, const std::string& what) {
    PixelLayout layout;
    // The text goes through "%s" so that a percent sign in `what` is not taken as a format.
    if (!pixel_layout(mode, layout)) err("%s", (what + ": the stream's format has no CPU layout").c_str());
    if (pixels.type != layout.element) {
        err("%s", (what + " has " + type_name(pixels.type) + " elements, the stream's dataFormat " +
                   type_name(layout.element))
                      .c_str());
    }
}

cArray& checked_pixels(uint32_t handle, eMode mode, int width, int height) {
    cArray* pixels = getPhA(handle);
    std::string frame = "frame of handle " + std::to_string(handle);
    if (pixels == nullptr) err("%s", (frame + " holds no CPU pixel array").c_str());
    check_elements(*pixels, mode, frame);
    PixelLayout layout;
    // The result needs no test, as check_elements has already refused a mode without a layout.
    pixel_layout(mode, layout);
    // Widened before multiplying, so a large width cannot overflow int.
    int64_t rowElements = static_cast<int64_t>(width) * layout.channels;
    if (pixels->dz < 1 || pixels->dx < rowElements || pixels->dy < height) {
        err("%s", (frame + " is " + std::to_string(pixels->dx) + " x " + std::to_string(pixels->dy) +
                   " elements, smaller than the stream's " + std::to_string(rowElements) + " x " +
                   std::to_string(height))
                      .c_str());
    }
    return *pixels;
}
