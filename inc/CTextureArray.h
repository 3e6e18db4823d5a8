#pragma once

#include <cstdint>
#include <vector>

#include "CTexture.h"

// A set of CPU textures of one format and size, made in one go: `count`
// textures in `items` (index 0 first) and one `spare` of the same class. For a
// mode without a CPU layout nothing is made: `items` holds `count` nulls and
// `spare` is null. Owns its textures; each uses one pool handle, so an array
// uses `count` + 1 of the pool's 2047. Used by one stage thread at a time.
class CTextureArray {
public:
    // Throws a text for a negative count, a bad size or an exhausted pool; the
    // textures made so far are then freed again.
    CTextureArray(int width, int height, int count, eMode mode);
    CTextureArray(const CTextureArray&) = delete;
    CTextureArray& operator=(const CTextureArray&) = delete;
    // Destroys the textures of `items` in index order, then the spare.
    ~CTextureArray();

    CTexture* spare = nullptr;
    std::vector<CTexture*> items;
    eMode mode;
    int32_t count;
    int32_t width;
    int32_t height;

private:
    void release();
};
