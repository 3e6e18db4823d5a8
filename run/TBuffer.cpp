#include "TBuffer.h"

#include <cstring>
#include <iomanip>

#include "CTextureArray.h"
#include "ConsoleLine.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "FrameShape.h"
#include "data_format.h"
#include "err.h"
#include "event_type.h"
#include "handles.h"
#include "run_options.h"

namespace {

// Copy mode: the slot texture receives a copy of the item's whole frame.
void copy_pixels(uint32_t itemHandle, uint32_t slotHandle, const FrameShape& shape) {
    const cArray* from = getPhA(itemHandle);
    if (from == nullptr) throw "TBuffer: item handle has no pixel array";
    std::string why = shape.mismatch(*from, "TBuffer: item frame");
    if (!why.empty()) err("%s", why.c_str());
    cArray& to = checked_pixels(slotHandle, shape);
    if (shape.bytes() > 0) std::memcpy(to.data, from->data, shape.bytes());
}

// Exchange mode: the slot texture's handle and the item's handle swap their
// entries, so the producer gets back a frame of the stream's shape. An item
// without CPU pixels (a GPU texture) is exchanged as it is.
void exchange_pixels(uint32_t itemHandle, uint32_t slotHandle, const FrameShape& shape) {
    const cArray* from = getPhA(itemHandle);
    if (from != nullptr) {
        std::string why = shape.mismatch(*from, "TBuffer: item frame");
        if (!why.empty()) err("%s", why.c_str());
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
}

TBuffer::~TBuffer() {
    for (const auto& old : retired) delete old.second;
    delete textures;
}

const char* TBuffer::className() { return "TBuffer"; }

void TBuffer::put(psv& item) { putItem(item); }

bool TBuffer::putItem(psv& item) {
    switch (eventType(item)) {
        case CT_HEADER:
            return storeHeader(item);
        case CT_DATA:
            return storeData(item);
        case CT_END:
            return storeEnd(item);
        default: {
            psv copy = deepCopy(item);
            return putN(copy);
        }
    }
}

bool TBuffer::storeHeader(psv& header) {
    FrameShape shape = FrameShape::fromHeader(header, "TBuffer");
    if (shape.format == fmt::none) {
        setEventType(header, CT_NOFORMAT);
        shape.format = fmt::f_1x32;
    }

    std::unique_lock<std::mutex> lock(mutex);
    if (isFullLocked()) return false;
    if (textures == nullptr || textures->mode != shape.format || textures->width != shape.width ||
        textures->height != shape.height) {
        CTextureArray* fresh = new CTextureArray(shape.width, shape.height, size, shape.format);
        if (textures != nullptr) retired.emplace_back(storedCount, textures);
        textures = fresh;
    }
    frame = shape;
    if (bDebugLevel != 0) {
        ConsoleLine() << std::setw(15) << "TBuffer::init OK"
                      << " \"TBuffer::init OK\"\n";
    }
    initialized = true;
    return store(lock, header);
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
    try {
        return putN(item);
    } catch (const char* text) {
        ConsoleLine() << std::setw(15) << text << " err\n";
        psv end = deepCopy(item);
        end.remove("handle", false);
        return putN(end);
    }
}

bool TBuffer::putN(psv& item) {
    std::unique_lock<std::mutex> lock(mutex);
    return store(lock, item);
}

bool TBuffer::store(std::unique_lock<std::mutex>& lock, psv& item) {
    if (isFullLocked()) return false;
    uint32_t slotHandle = 0;
    psv handle;
    if (item.find("handle", handle)) slotHandle = handOver(lock, handle.rInt(), writeIndex);
    slots[writeIndex] = item;
    slotHandles[writeIndex] = slotHandle;
    writeIndex = (writeIndex + 1) % size;
    ++storedCount;
    if (consumerIdle) {
        consumerIdle = false;
        wakePending = true;
    }
    return true;
}

bool TBuffer::consumerToWake() {
    // Written only by stores, which run on the producer's thread, as this does.
    const bool wake = wakePending;
    wakePending = false;
    return wake;
}

uint32_t TBuffer::handOver(std::unique_lock<std::mutex>& lock, int itemHandle, int slot) {
    CTexture* texture = textures == nullptr ? nullptr : textures->items[slot];
    if (texture == nullptr) throw "TBuffer: no slot texture for the stream's format";
    uint32_t source = static_cast<uint32_t>(itemHandle);
    if (copyMode) {
        // Only this thread writes the slot and the textures, and the consumer
        // sees the slot only once writeIndex has moved past it, so the copy
        // runs without the lock and the consumer can take meanwhile.
        lock.unlock();
        copy_pixels(source, texture->handle, frame);
        lock.lock();
    } else {
        exchange_pixels(source, texture->handle, frame);
    }
    return texture->handle;
}

bool TBuffer::take(psv& item) {
    bool taken = false;
    bool madeRoom = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (heldLocked() == 0) {
            consumerIdle = true;
        } else {
            madeRoom = isFullLocked();
            item = slots[readIndex];
            slots[readIndex] = psv();
            psv* handle = item.rNs().lookup("handle");
            if (slotHandles[readIndex] != 0 && handle != nullptr && handle->type() == Int) {
                handle->rInt() = static_cast<int>(slotHandles[readIndex]);
            }
            readIndex = (readIndex + 1) % size;
            ++takenCount;
            while (!retired.empty() && retired.front().first < takenCount) {
                delete retired.front().second;
                retired.pop_front();
            }
            taken = true;
        }
    }
    if (madeRoom) cond.notify_one();
    return taken;
}

bool TBuffer::heldOrIdle() {
    std::lock_guard<std::mutex> lock(mutex);
    if (heldLocked() > 0) return true;
    consumerIdle = true;
    return false;
}

int TBuffer::heldCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return heldLocked();
}

void TBuffer::waitForRoom() {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return !isFullLocked(); });
}

int TBuffer::heldLocked() const { return (writeIndex + size - readIndex) % size; }

bool TBuffer::isFullLocked() const { return heldLocked() == size - 1; }
