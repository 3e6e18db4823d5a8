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

// Throws unless the item's image can be exchanged with the slot texture's.
// An item without CPU pixels (a GPU texture) is exchanged as it is.
void check_exchange(uint32_t itemHandle, uint32_t slotHandle, const FrameShape& shape) {
    const cArray* from = getPhA(itemHandle);
    if (from != nullptr) {
        require_item_fits(*from, shape);
        checked_pixels(slotHandle, shape);
    }
}

// Exchange mode: the slot texture's handle and the item's handle swap their
// entries, so the producer gets back a frame of the stream's shape.
void exchange_pixels(uint32_t itemHandle, uint32_t slotHandle, const FrameShape& shape) {
    check_exchange(itemHandle, slotHandle, shape);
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
    // Spare textures of other frames would never be handed out again.
    if (!(shape == frame)) spare.clear();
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
    takeBackReleased();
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
    storedData = eventType(item) == CT_DATA;
    return true;
}

bool TBuffer::consumerToWake() {
    // Written only by stores, which run on the producer's thread, as this does.
    if (!wakePending) return false;
    // Only the producer adds items, so the count held can only have grown.
    if (!consumerReadsImages && storedData && heldCount() < size / 2) return false;
    wakePending = false;
    return true;
}

bool TBuffer::fitsStream(const CTexture& texture) const {
    return texture.mode == frame.format && texture.width == frame.width &&
           texture.height == frame.height;
}

void TBuffer::takeBackReleased() {
    const uint64_t done = released.load(std::memory_order_acquire);
    for (; takenBack < done; ++takenBack) {
        std::unique_ptr<CTexture>& texture = slotTextures[takenBack % size];
        if (texture == nullptr) continue;
        if (fitsStream(*texture)) {
            spare.push_back(std::move(texture));
        } else {
            texture.reset();
        }
    }
}

CTexture& TBuffer::slotTextureFor(int slot) {
    // The slot's own texture is left only by a store that failed after it
    // was chosen; the consumer never saw it.
    std::unique_ptr<CTexture>& texture = slotTextures[slot];
    if (texture != nullptr && !fitsStream(*texture)) texture.reset();
    if (texture == nullptr && !spare.empty()) {
        texture = std::move(spare.back());
        spare.pop_back();
    }
    if (texture == nullptr) texture.reset(CTexture::make(frame.format, frame.width, frame.height));
    if (texture == nullptr) throw "TBuffer: no slot texture for the stream's format";
    return *texture;
}

const CTexture* TBuffer::slotTexture(int slot) const { return slotTextures.at(slot).get(); }

std::vector<const CTexture*> TBuffer::textures() const {
    std::vector<const CTexture*> all;
    for (const std::unique_ptr<CTexture>& texture : spare) all.push_back(texture.get());
    for (const std::unique_ptr<CTexture>& texture : slotTextures) {
        if (texture != nullptr) all.push_back(texture.get());
    }
    return all;
}

uint32_t TBuffer::handOver(int itemHandle, int slot) {
    const uint32_t slotHandle = slotTextureFor(slot).handle;
    uint32_t source = static_cast<uint32_t>(itemHandle);
    if (copyMode) {
        copy_pixels(source, slotHandle, frame);
    } else if (!consumerReadsImages && getPhA(source) != nullptr) {
        check_exchange(source, slotHandle, frame);
        return 0;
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
        // The consumer is done with the image of the item it took before.
        released.store(takenCount++, std::memory_order_release);
        readIndex.store((slot + 1) % size, std::memory_order_release);
    }
    if (madeRoom) cond.notify_one();
    psv* handle = slotHandle == 0 ? nullptr : item_handle(taken);
    if (handle != nullptr && handle->type() == Int) handle->rInt() = static_cast<int>(slotHandle);
    // The item's former value is released here, outside the lock.
    item = std::move(taken);
    return true;
}

void TBuffer::release() { released.store(takenCount, std::memory_order_release); }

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
