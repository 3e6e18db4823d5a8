/*
 * Serves picture samples to many threads from a cache with one atomic slot per image index. A
 * fetch goes through preparedImage, which returns a finished record without locking and otherwise
 * creates it, waits for it or reads it again. The thread doing the work is marked by an entry in
 * `preparing`, so the mutex need not be held for the whole preparation. Returned pointers still
 * belong to the store: a trim, reset or release deletes the records behind them, so none may be
 * held across those calls.
 */
#include "image_store.h"

#include <algorithm>
#include <iomanip>

#include "ConsoleLine.h"
#include "image_samplers.h"
#include "psv.h"
#include "recon_context.h"
#include "trace_line.h"

imageStore* imageRef = nullptr;

namespace {

constexpr int kLeastKept = 8;
constexpr int kKeptByDefault = 10;

// A configured 3 gives 8 and a configured 20 stays 20; a missing or non-Int value gives 10 without
// reaching the lower bound.
int cacheLimit() {
    psv value;
    if (!reconParams().find("imagesInCache", value) || value.type() != Int) return kKeptByDefault;
    return std::max(value.rInt(), kLeastKept);
}

}  // namespace

imageStore::imageStore(int imageCount, int width, int height) : width(width), height(height) {
    resetImageCache(imageCount);
}

imageStore::~imageStore() { deleteRecords(); }

// Takes no lock itself: resetImageCache calls it with cacheMutex held, the destructor when no
// other thread may use the store.
void imageStore::deleteRecords() {
    for (std::atomic<PreparedImage*>& s : slots) delete s.exchange(nullptr);
}

void imageStore::resetImageCache(int imageCount) {
    std::lock_guard<std::mutex> hold(cacheMutex);
    deleteRecords();
    imageLoadOrder.clear();
    // Atomics can be neither copied nor moved, so the vector is replaced as a whole instead of
    // resized.
    slots = std::vector<std::atomic<PreparedImage*>>(static_cast<size_t>(std::max(imageCount, 0)));
}

std::vector<int> imageStore::loadOrder() const {
    std::lock_guard<std::mutex> hold(cacheMutex);
    return imageLoadOrder;
}

const PreparedImage* imageStore::slot(int index) const {
    if (index < 0 || index >= slotCount()) return nullptr;
    return slots[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

// The wait gives up the lock while sleeping and holds it again on return. The claim is looked up
// by the record's address, so waiters for other pictures wake on the same signal and go back to
// sleep.
void imageStore::waitWhilePreparing(std::unique_lock<std::mutex>& lock,
                                    const PreparedImage& record) {
    preparationEnded.wait(lock, [&] {
        return std::find(preparing.begin(), preparing.end(), &record) == preparing.end();
    });
}

int imageStore::cacheImage(int index, const char* fileName) {
    std::unique_lock<std::mutex> lock(cacheMutex);
    std::atomic<PreparedImage*>& s = slots[static_cast<size_t>(index)];
    if (PreparedImage* existing = s.load(std::memory_order_relaxed)) {
        waitWhilePreparing(lock, *existing);
        return 1;
    }
    // Reached only for an empty slot, so an index stands in the load order at most once;
    // trimImageCache relies on this.
    imageLoadOrder.push_back(index);
    PreparedImage* record = new PreparedImage(width, height);
    // The claim is entered before the record is published, both under the lock, so a thread that
    // finds the record unprepared also finds the claim and waits.
    preparing.push_back(record);
    s.store(record, std::memory_order_release);
    lock.unlock();
    return prepareClaimed(*record, fileName);
}

int imageStore::prepareClaimed(PreparedImage& record, const std::string& fileName) {
    int result = 0;
    try {
        // The mutex is handed on, so the caller must have unlocked it: std::mutex is not
        // recursive.
        result = prepareImage(record, fileName.c_str(), preparation, &cacheMutex);
    } catch (...) {
        // The claim has to go on this path too, or threads waiting for this record would sleep
        // forever.
        std::lock_guard<std::mutex> hold(cacheMutex);
        preparing.erase(std::find(preparing.begin(), preparing.end(), &record));
        preparationEnded.notify_all();
        throw;
    }
    std::lock_guard<std::mutex> hold(cacheMutex);
    preparing.erase(std::find(preparing.begin(), preparing.end(), &record));
    preparationEnded.notify_all();
    return result;
}

int imageStore::retryPreparation(PreparedImage& record) {
    std::unique_lock<std::mutex> lock(cacheMutex);
    waitWhilePreparing(lock, record);
    // Another thread may have succeeded during the wait; then no second read is made.
    if (record.isPrepared()) return 1;
    preparing.push_back(&record);
    // Copied under the lock, because the name is still needed after unlocking, while the record is
    // being prepared again.
    const std::string name = record.name;
    lock.unlock();
    if (getDebugMode()) ConsoleLine() << std::setw(15) << name << " name\n";
    return prepareClaimed(record, name);
}

// The acquire load pairs with the release store in cacheImage. A failed first read falls through
// to retryPreparation, so a new record gets two attempts and an old unprepared one a single
// attempt per call.
const PreparedImage* imageStore::preparedImage(int index) {
    if (index < 0 || index >= slotCount() || index >= static_cast<int>(names.size()))
        return nullptr;
    PreparedImage* record = slots[static_cast<size_t>(index)].load(std::memory_order_acquire);
    if (record != nullptr && record->isPrepared()) return record;
    if (record == nullptr) {
        cacheImage(index, names[static_cast<size_t>(index)].c_str());
        record = slots[static_cast<size_t>(index)].load(std::memory_order_acquire);
        if (record->isPrepared()) return record;
    }
    if (retryPreparation(*record) == 1) return record;
    noteUnreadable(index);
    return nullptr;
}

void imageStore::noteUnreadable(int index) {
    std::lock_guard<std::mutex> hold(cacheMutex);
    // A reset can raise the slot count, so the flags grow on demand; they are not cleared, which
    // keeps an index from being reported twice.
    if (unreadableNoted.size() < slots.size()) unreadableNoted.resize(slots.size(), false);
    if (unreadableNoted[static_cast<size_t>(index)]) return;
    unreadableNoted[static_cast<size_t>(index)] = true;
    unreadableNew.push_back(index);
}

std::vector<int> imageStore::takeUnreadable() {
    std::lock_guard<std::mutex> hold(cacheMutex);
    std::vector<int> taken = std::move(unreadableNew);
    unreadableNew.clear();
    std::sort(taken.begin(), taken.end());
    return taken;
}

void imageStore::trimImageCache() {
    const int limit = cacheLimit();
    std::lock_guard<std::mutex> hold(cacheMutex);
    // The comparison comes first because the sizes are unsigned. With 13 records and a limit of 10
    // the excess is 3, and the first three in load order go.
    const size_t excess =
        imageLoadOrder.size() > static_cast<size_t>(limit) ? imageLoadOrder.size() - limit : 0;
    for (size_t k = 0; k < excess; ++k)
        delete slots[static_cast<size_t>(imageLoadOrder[k])].exchange(nullptr);
    imageLoadOrder.erase(imageLoadOrder.begin(), imageLoadOrder.begin() + excess);
}

imageStore& makeImageStore(const std::vector<std::string>& names, int width, int height) {
    // The old store goes first, so the pictures of two runs are not in memory together.
    releaseImageStore();
    imageRef = new imageStore(static_cast<int>(names.size()), width, height);
    imageRef->names = names;
    return *imageRef;
}

void releaseImageStore() {
    delete imageRef;
    imageRef = nullptr;
}

int fetchColor(imageStore& store, int index, Point2f p, double rgb[3]) {
    const PreparedImage* record = store.preparedImage(index);
    return record != nullptr ? sampleColor(*record, p, rgb) : 0;
}

int fetchColorBilinear(imageStore& store, int index, Point2f p, double rgb[3]) {
    const PreparedImage* record = store.preparedImage(index);
    return record != nullptr ? sampleColorBilinear(*record, p, rgb) : 0;
}

int fetchEdge(imageStore& store, int index, Point2f p) {
    const PreparedImage* record = store.preparedImage(index);
    // The cast cuts towards zero: 3.9 gives 3 and -0.5 gives 0, the same value as for an
    // unreadable picture.
    return record != nullptr ? static_cast<int>(sampleEdge(*record, p)) : 0;
}

const PreparedImage* loadPicture(imageStore& store, int index, Point2f p) {
    double unused[3];
    if (fetchColor(store, index, p, unused) == 0) {
        trace_text("getPixelError");
        fetchColor(store, index, p, unused);
    }
    // The sample served only to get the picture loaded; slot() looks at the outcome without
    // starting another read.
    const PreparedImage* record = store.slot(index);
    return record != nullptr && record->isPrepared() ? record : nullptr;
}
