/*
 * Keeps texture arrays in the shape a stream needs and exchanges their slots with incoming frames.
 * exchangeIn checks the incoming item first and the slot second, and passes both handles to ex
 * only when both fit.
 */
#include "CPUBase.h"

#include "event_type.h"
#include "invariant.h"
#include "psv.h"

const char* CPUBase::className() { return "CPUBase"; }

FrameShape shape_of(const CTextureArray& array) { return FrameShape(array.width, array.height, array.mode); }

void CPUBase::remake(std::unique_ptr<CTextureArray>& array, const FrameShape& shape, int count) {
    // The old array goes first, so the two are not held at once. If the allocation throws, array
    // stays null.
    array.reset();
    array = std::make_unique<CTextureArray>(shape.width, shape.height, count, shape.format);
}

uint32_t CPUBase::textureHandle(const CTextureArray& array, int slot) {
    // A slot is null when CTexture::make knows no class for the array's format.
    INVARIANT(slot >= 0 && slot < static_cast<int>(array.items.size()) && array.items[slot] != nullptr);
    return array.items[slot]->handle;
}

cArray& CPUBase::texturePixels(const CTextureArray& array, int slot) {
    return checked_pixels(textureHandle(array, slot), shape_of(array));
}

void CPUBase::remakeOnChange(std::unique_ptr<CTextureArray>& array, const FrameShape& shape,
                             int count) {
    // A match keeps the array with its contents; a 640x480 array asked for 640x360 is remade.
    if (array != nullptr && static_cast<int>(array->items.size()) == count) {
        const FrameShape held = shape_of(*array);
        if (held.width == shape.width && held.height == shape.height && held.format == shape.format)
            return;
    }
    remake(array, shape, count);
}

void CPUBase::exchangeIn(psv& item, CTextureArray& into, int slot, const FrameShape& shape) {
    const uint32_t incoming = checkedHandle(item, shape);
    try {
        // Called for its check alone; the reference is dropped.
        texturePixels(into, slot);
    } catch (const char* text) {
        throwNamed(text);
    }
    ex(incoming, textureHandle(into, slot));
}
