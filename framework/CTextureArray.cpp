/*
 * Owns a row of equal textures and one spare; release deletes them for the destructor and for a
 * constructor that fails halfway.
 */
#include "CTextureArray.h"

CTextureArray::CTextureArray(int width, int height, int count, eMode mode)
    : mode(mode), count(count), width(width), height(height) {
    if (count < 0) throw "CTextureArray: negative count";
    // Filled with nulls first, so that release can walk a partly built list.
    items.assign(count, nullptr);
    try {
        for (CTexture*& item : items) {
            item = CTexture::make(mode, width, height);
            // The format is the same for the whole array, so an unknown one already stops at the
            // first item and leaves the list null.
            if (item == nullptr) return;
        }
        spare = CTexture::make(mode, width, height);
    } catch (...) {
        release();
        throw;
    }
}

CTextureArray::~CTextureArray() { release(); }

void CTextureArray::release() {
    for (CTexture*& item : items) {
        delete item;
        item = nullptr;
    }
    delete spare;
    spare = nullptr;
}
