/*
 * Swaps a pool handle for the pixels behind it, editing the item in place.
 */
#include "h2d.h"

#include <string>

#include "cArray.h"
#include "err.h"

const char* CpuH2D::className() { return "CpuH2D"; }

void CpuH2D::init(psv& header) { forward(header); }

void CpuH2D::putData(psv& item) {
    int64_t started = time_count();
    if (item.isFound("handle")) {
        uint32_t handle = itemHandle(item);
        const cArray* pixels = getPhA(handle);
        // err does not return, so pixels can be dereferenced below.
        if (pixels == nullptr) err("%s", ("frame of handle " + std::to_string(handle) + " holds no CPU pixel array").c_str());
        item.declare("data", *pixels, true);
        // Comes after declare, so an item that declare refuses still has its handle.
        item.remove("handle", true);
    }
    passTimed(item, started);
}
