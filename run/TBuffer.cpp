#include "TBuffer.h"

#include <cstring>
#include <iomanip>

#include "CTexture.h"
#include "ConsoleLine.h"
#include "FrameShape.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "data_format.h"
#include "err.h"
#include "event_type.h"
#include "handles.h"
#include "item_members.h"
#include "run_options.h"

namespace {

// Throws unless the item's pixel array is a frame of `shape`.
void require_item_fits(const cArray& from, const FrameShape& shape) {
    if (!shape.fits(from)) err("%s", shape.mismatch(from, "TBuffer: item frame").c_str());
}

// Copy mode: the slot texture receives a copy of the item's whole frame.
void copy_pixels(uint32_t itemHandle, uint32_t slotHandle, const FrameShape& shape) {
    const cArray* from = getPhA(itemHandle);
    if (from == nullptr) throw "TBuffer: item handle has no pixel array";
    require_item_fits(*from, shape);
    cArray& to = checked_pixels(slotHandle, shape);
    if (shape.bytes() > 0) std::memcpy(to.data, from->data, shape.bytes());
}

// Exchange mode: the slot texture's handle and the item's handle swap their
// entries, so the producer gets back a frame of the stream's shape. An item
// without CPU pixels (a GPU texture) is exchanged as it is.
void exchange_pixels(uint32_t itemHandle, uint32_t slotHandle, const FrameShape& shape) {
    const cArray* from = getPhA(itemHandle);
    if (from != nullptr) {
        require_item_fits(*from, shape);
        checked_pixels(slotHandle, shape);
    }
    ex(slotHandle, itemHandle);
}

}  // namespace

TBuffer::TBuffer(int slotCount, const std::string&, bool copyMode)
    : size(slotCount), copyMode(copyMode) {
    if (slotCount < 2) throw "TBuffer: a ring needs at least 2 slots";
    slots.resize(size);
    for (psv& slot : slots) slot.init(Struct);
    slotHandles.assign(size, 0);
    slotTextures.resize(size);
}

TBuffer::~TBuffer() = default;

const char* TBuffer::className() { return "TBuffer"; }

void TBuffer::put(psv& item) { putItem(item); }

bool TBuffer::putItem(psv& item) { return putItem(item, eventType(item)); }

bool TBuffer::putItem(psv& item, int eventType) {
    switch (eventType) {
        case CT_HEADER:
            return storeHeader(item);
        case CT_DATA:
            return storeData(item);
        case CT_END:
            return storeEnd(item);
        case CT_NOFORMAT: {
            // A header marked for its format still announces the frames after
            // it; without a format of its own they keep the stream's.
            psv copy = deepCopy(item);
            FrameShape announced;
            if (!FrameShape::announcedBy(copy, announced)) return putN(copy);
            return storeHeader(copy, initialized ? frame.format : fmt::f_1x32);
        }
        default: {
            psv copy = deepCopy(item);
            return putN(copy);
        }
    }
}

bool TBuffer::storeHeader(psv& header, eMode formatless) {
    FrameShape shape = FrameShape::fromHeader(header, "TBuffer");
    if (shape.format == fmt::none) {
        setEventType(header, CT_NOFORMAT);
        shape.format = formatless;
    }

    if (isFull()) return false;
    frame = shape;
    if (bDebugLevel != 0) {
        ConsoleLine() << std::setw(15) << "TBuffer::init OK"
                      << " \"TBuffer::init OK\"\n";
    }
    initialized = true;
    return store(header);
}

bool TBuffer::storeData(psv& item) {
    try {
        if (!initialized) throw "Bla Bla";
        return putN(item);
    } catch (const char* text) {
        ConsoleLine() << std::setw(15) << text << " err\n";
    } catch (...) {
        ConsoleLine() << std::setw(15) << "Error "
                      << " \"Error \"\n";
    }
    return false;
}

bool TBuffer::storeEnd(psv& item) {
    if (item_handle(item) == nullptr) return putN(item);
    // An end item carries no frame of the stream: whatever its "handle" names
    // stays where it is.
    psv end = deepCopy(item);
    end.remove("handle", false);
    return putN(end);
}

bool TBuffer::putN(psv& item) { return store(item); }

bool TBuffer::store(psv& item) {
    if (isFull()) return false;
    const int32_t slot = writeIndex.load(std::memory_order_relaxed);
    const psv* handle = item_handle(item);
    const uint32_t slotHandle = handle == nullptr ? 0 : handOver(handle->rInt(), slot);
    slots[slot] = item;
    slotHandles[slot] = slotHandle;
    bool idle;
    {
        std::unique_lock<std::mutex> lock = lock_spinning(mutex);
        writeIndex.store((slot + 1) % size, std::memory_order_release);
        idle = consumerIdle;
        consumerIdle = false;
    }
    if (idle) wakePending = true;
    return true;
}

bool TBuffer::consumerToWake() {
    // Written only by stores, which run on the producer's thread, as this does.
    const bool wake = wakePending;
    wakePending = false;
    return wake;
}

CTexture& TBuffer::slotTextureFor(int slot) {
    std::unique_ptr<CTexture>& texture = slotTextures[slot];
    if (texture == nullptr || texture->mode != frame.format || texture->width != frame.width ||
        texture->height != frame.height) {
        // The consumer is done with the slot's last image: it has taken the
        // item after it, or the slot would not be written again.
        texture.reset();
        texture.reset(CTexture::make(frame.format, frame.width, frame.height));
    }
    if (texture == nullptr) throw "TBuffer: no slot texture for the stream's format";
    return *texture;
}

const CTexture* TBuffer::slotTexture(int slot) const { return slotTextures.at(slot).get(); }

uint32_t TBuffer::handOver(int itemHandle, int slot) {
    const uint32_t slotHandle = slotTextureFor(slot).handle;
    uint32_t source = static_cast<uint32_t>(itemHandle);
    if (copyMode) {
        copy_pixels(source, slotHandle, frame);
    } else {
        exchange_pixels(source, slotHandle, frame);
    }
    return slotHandle;
}

bool TBuffer::take(psv& item) {
    psv taken;
    uint32_t slotHandle = 0;
    bool madeRoom = false;
    {
        std::unique_lock<std::mutex> lock = lock_spinning(mutex);
        const int32_t slot = readIndex.load(std::memory_order_relaxed);
        if (slot == writeIndex.load(std::memory_order_relaxed)) {
            consumerIdle = true;
            return false;
        }
        madeRoom = isFull();
        taken = std::move(slots[slot]);
        slotHandle = slotHandles[slot];
        readIndex.store((slot + 1) % size, std::memory_order_release);
    }
    if (madeRoom) cond.notify_one();
    psv* handle = slotHandle == 0 ? nullptr : item_handle(taken);
    if (handle != nullptr && handle->type() == Int) handle->rInt() = static_cast<int>(slotHandle);
    // The item's former value is released here, outside the lock.
    item = std::move(taken);
    return true;
}

bool TBuffer::heldOrIdle() {
    std::unique_lock<std::mutex> lock = lock_spinning(mutex);
    if (heldCount() > 0) return true;
    consumerIdle = true;
    return false;
}

int TBuffer::heldCount() const {
    const int32_t write = writeIndex.load(std::memory_order_acquire);
    const int32_t read = readIndex.load(std::memory_order_acquire);
    return (write + size - read) % size;
}

bool TBuffer::isFull() const { return heldCount() == size - 1; }

void TBuffer::waitForRoom() {
    if (spin_until([this] { return !isFull(); }, hand_over_spin())) return;
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return !isFull(); });
}
