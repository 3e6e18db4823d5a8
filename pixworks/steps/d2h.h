#pragma once

#include <memory>

#include "CPUBase.h"

// Step "d2h": turns a frame carried inline as "data" into a frame in the
// handle pool. Each data item's "data" is copied byte for byte into the step's
// one texture (at most the texture's byte size; a smaller array overwrites
// only its own bytes) and removed from the item; a deep copy of the item,
// whose "handle" names that texture, is passed on. Every item passed on names
// the same texture, which the next frame overwrites.
// A frame step of any format whose frames come inline: an item without a
// frame passes unchanged. The texture is made by the first header and remade
// by a header of another frame size or format (format V1), so each stream is
// taken in the format its header names. Owns the texture array.
class CpuD2H : public CPUBase {
public:
    ~CpuD2H() override;
    const char* className() override;
    void init(psv& header) override;
    // "d2h: [data] not found" for an item whose frame is a "handle", the
    // type error for a "data" of another type, a text when its elements are
    // not of the texture's type: each names the step.
    void putData(psv& item) override;

protected:
    FrameIntake frameIntake() const override;

private:
    std::unique_ptr<CTextureArray> texture;
};
