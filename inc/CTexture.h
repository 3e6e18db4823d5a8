#pragma once

#include <cstdint>

#include "data_format.h"
#include "eType.h"

// An image buffer in main memory registered in the handle pool, so that it can
// travel through chains and between stages as a "handle". The texture owns its
// handle and the pixel array that the handle names; after an exchange of
// handles (ex) that is whatever array the handle received. The pixel array is a
// cArray of dx = width * channels, dy = height, dz = 1: rows one after another,
// the channels of a pixel next to each other. Used by one stage thread at a time.
class CTexture {
public:
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Frees the pixel array the handle names at this moment, then the handle.
    // A handle error (the handle was freed by someone else) is printed, never
    // thrown.
    virtual ~CTexture();

    // A new texture of the class of `mode`, or null for a mode without a CPU
    // layout (0, 11 and above).
    static CTexture* make(eMode mode, int width, int height);

    uint32_t handle = 0;
    eMode mode;
    int32_t width;
    int32_t height;

protected:
    // Takes a handle and gives it a zero-filled array of `channels` elements of
    // `element` per pixel. Throws the pool's or the array's text (bad size, pool
    // exhausted) and then holds no handle.
    CTexture(eMode mode, eType element, int channels, int width, int height);
};

// The texture class of one data format: its element type and channel count
// are the format's CPU layout (cpu_layout).
template <eMode Mode>
class CTextureFormat : public CTexture {
    static constexpr PixelLayout kLayout = cpu_layout(Mode);
    static_assert(kLayout.channels > 0, "a CPU texture class needs a format with a CPU layout");

public:
    CTextureFormat(int width, int height) : CTexture(Mode, kLayout.element, kLayout.channels, width, height) {}
};

using CTexture1x16 = CTextureFormat<fmt::f_1x16>;
using CTexture1x32 = CTextureFormat<fmt::f_1x32>;
using CTexture1x32n = CTextureFormat<fmt::f_1x32n>;
using CTexture4x16 = CTextureFormat<fmt::f_4x16>;
using CTexture4x16n = CTextureFormat<fmt::f_4x16n>;
using CTexture4x32 = CTextureFormat<fmt::f_4x32>;
using CTexture4x32n = CTextureFormat<fmt::f_4x32n>;
using CTexture_u1x16 = CTextureFormat<fmt::u_1x16>;
using CTexture_u1x16n = CTextureFormat<fmt::u_1x16n>;
using CTexture_u1x8 = CTextureFormat<fmt::u_1x8>;
