/*
 * Ties a pixel array to a handle: construction takes a handle and registers a new cArray under it,
 * destruction deletes the array and gives the handle back. The texture itself keeps no pointer, so
 * the array deleted is whichever one is registered under the handle at that moment.
 */
#include "CTexture.h"

#include <iomanip>

#include "ConsoleLine.h"
#include "cArray.h"
#include "handles.h"

CTexture::CTexture(eMode mode, eType element, int channels, int width, int height)
    : mode(mode), width(width), height(height) {
    // Multiplied in 64 bits: 4 channels at width 600000000 make 2400000000 elements, which an
    // int32_t cannot hold. Refused before a handle is taken.
    if (width < 0 || height < 0 || static_cast<int64_t>(width) * channels > INT32_MAX) {
        throw "CTexture: bad size";
    }
    handle = allocHandle();
    try {
        // If new cArray throws, the entry is already null when the handle is freed.
        setPhA(handle, nullptr);
        setPhA(handle, new cArray(element, width * channels, height, 1));
    } catch (...) {
        freeHandle(handle);
        throw;
    }
}

CTexture::~CTexture() {
    try {
        delete getPhA(handle);
        // Cleared before the handle is freed, so that its next owner does not find a deleted
        // array.
        setPhA(handle, nullptr);
        freeHandle(handle);
    } catch (const char* text) {
        // An exception leaving a destructor would end the program, so the text is printed instead.
        ConsoleLine() << std::setw(15) << text << " ~CTexture\n";
    }
}

CTexture* CTexture::make(eMode mode, int width, int height) {
    switch (mode) {
        case fmt::f_1x16:
            return new CTexture1x16(width, height);
        case fmt::f_1x32:
            return new CTexture1x32(width, height);
        case fmt::f_1x32n:
            return new CTexture1x32n(width, height);
        case fmt::f_4x16:
            return new CTexture4x16(width, height);
        case fmt::f_4x16n:
            return new CTexture4x16n(width, height);
        case fmt::f_4x32:
            return new CTexture4x32(width, height);
        case fmt::f_4x32n:
            return new CTexture4x32n(width, height);
        case fmt::u_1x16:
            return new CTexture_u1x16(width, height);
        case fmt::u_1x16n:
            return new CTexture_u1x16n(width, height);
        case fmt::u_1x8:
            return new CTexture_u1x8(width, height);
        default:
            return nullptr;
    }
}
