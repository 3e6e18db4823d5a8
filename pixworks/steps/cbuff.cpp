/*
 * Collects items in slots, with slot i and texture i filled together, and empties them in order
 * through passHeld. With Size 3, the third item raises held to 3 and all three leave at once.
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

StepFrame::FrameIntake CPUDBuff::frameIntake() const { return {"cbuff", {}}; }

void CPUDBuff::init(psv& header) {
    // Comes before the new array is made, because held items name textures of the old one.
    passHeld();
    int size = setup_int(setup_group(header, "Buff", "cbuff"), "Size", "cbuff");
    require_within("cbuff", "Buff.Size", size, 1, kMostSlots);
    readFrameSize(header, checkFormat(header));
    slots.assign(size, psv());
    remake(texture, frame, size);
    trace_text("CPUDBuff::init OK");
    forward(header);
}

void CPUDBuff::putData(psv& item) {
    try {
        requireSetUp(texture != nullptr);
        exchangeIn(item, *texture, held, frame);
        psv kept = deepCopy(item);
        setHandle(kept, textureHandle(*texture, held));
        slots[held] = kept;
        // Raised only once the slot is complete, so an item that fails earlier leaves its slot to
        // the next one.
        ++held;
    } catch (...) {
        goOnAfterFailure();
        return;
    }
    // What the later steps throw is theirs to report, not this step's.
    if (held == static_cast<int>(slots.size())) passHeld();
}

void CPUDBuff::passHeld() {
    int count = held;
    // Zeroed before forwarding, so an error from a later step cannot make an item leave twice.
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
        // The end must go on even when a held item fails; only then is the error passed up.
        StepBase::flush(end);
        throw;
    }
    StepBase::flush(end);
}
