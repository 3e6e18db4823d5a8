/*
 * Collects frames in a texture array and releases them in a burst. putData stores a frame and an
 * item copy under the next free index; when the last slot fills, passHeld forwards the copies in
 * arrival order. A new header or a flush releases a partly filled buffer.
 */
#include "cbuff.h"

#include "handles.h"
#include "header_keys.h"
#include "trace_line.h"

namespace {

// Each texture takes a pool handle, and an array one more.
constexpr int kMostSlots = static_cast<int>(HandlePool::kSlots) - 2;

}  // namespace

CPUDBuff::~CPUDBuff() = default;

const char* CPUDBuff::className() { return "CPUDBuff"; }

void CPUDBuff::init(psv& header) {
    // Must run before the slots and the texture array are replaced, since the held items name the
    // old array.
    passHeld();
    int size = header["Buff"]["Size"].rInt();
    require_within("cbuff", "Buff.Size", size, 1, kMostSlots);
    readFrameSize(header);
    mode = checkFormat(header);
    slots.assign(size, psv());
    remake(texture, dataX, dataY, size, mode);
    trace_text("CPUDBuff::init OK");
    forward(header);
}

void CPUDBuff::putData(psv& item) {
    try {
        requireSetUp(texture != nullptr);
        exchangeIn(item, *texture, held, mode);
        psv kept = copyOf(item);
        setHandle(kept, textureHandle(*texture, held));
        slots[held] = kept;
        // Advances only after the slot is filled, so a frame that fails earlier leaves its index
        // for the next one.
        ++held;
        if (held == static_cast<int>(slots.size())) passHeld();
    } catch (...) {
        trace_caught();
    }
}

void CPUDBuff::passHeld() {
    int count = held;
    // Cleared before forwarding, so an error in a later step cannot make an item go out twice.
    held = 0;
    for (int i = 0; i < count; ++i) {
        psv item = slots[i];
        slots[i] = psv();
        forward(item);
    }
}

void CPUDBuff::flush(psv& end) {
    try {
        passHeld();
    } catch (...) {
        // The end item still goes on when a held item fails; the error follows it.
        StepBase::flush(end);
        throw;
    }
    StepBase::flush(end);
}
