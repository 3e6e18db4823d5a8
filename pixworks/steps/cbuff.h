#pragma once

#include <memory>
#include <vector>

#include "CPUBase.h"

// Step "cbuff": holds data items until "Buff"."Size" of them are held, then
// passes them all on in arrival order. Held item i names texture i of the
// step's own array: its frame is exchanged in, not copied. Items still held
// are passed on at the end of the stream, at a new header and before an item
// without a frame (a frame step of any format), each item once. Format V1.
// Errors while an item is taken in or the held items are passed on are
// printed as a trace line; the item is dropped, and after an error while
// passing on, the buffer starts empty. Does not count its time.
// States: empty <-> holding 1 .. Size - 1 items. Owns the texture array and
// shares the held items.
class CPUDBuff : public CPUBase {
public:
    ~CPUDBuff() override;
    const char* className() override;
    // "[%s] not found" for "Buff" or "Size"; refuses a Size outside 1 to the
    // pool's capacity.
    void init(psv& header) override;
    void putData(psv& item) override;
    // Passes the held items on, then the common flush.
    void flush(psv& end) override;

protected:
    FrameIntake frameIntake() const override;
    // Passes the held items on; the buffer is empty before the first is passed.
    void passHeld() override;

private:
    std::unique_ptr<CTextureArray> texture;
    int32_t held = 0;
    std::vector<psv> slots;
};
