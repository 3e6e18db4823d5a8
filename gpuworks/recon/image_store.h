#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image_preparation.h"
#include "vectors.h"

// The camera pictures of a run (image_preparation.h for the planes): one JPEG
// file name per image index, a cache of prepared pictures with one slot per
// index, and the order in which the records were made.
//
// States of a slot: empty -> made (in the load order, being prepared by the
// thread that made it) -> prepared, or unprepared when the file could not be
// read (every later fetch reads it again). A trim or a reset empties slots.
//
// Threads: the chain thread makes the store, sets the preparation keys,
// trims and resets, only while no parallel region runs; inside a region any
// number of threads fetch. One mutex guards the slots' filling, the load
// order, the claims to prepare and the file reads; a fetch of a prepared
// picture takes no lock. One picture is prepared by one thread at a time: a
// thread that finds it being prepared waits for that preparation and uses
// its result. Slots are read and written atomically, the planes of a record
// only by its preparing thread until it is prepared.
class imageStore {
public:
    // `imageCount` empty slots for frames of width x height; names empty
    // (the creator fills them, one per index); preparation keys default.
    imageStore(int imageCount, int width, int height);
    ~imageStore();
    imageStore(const imageStore&) = delete;
    imageStore& operator=(const imageStore&) = delete;

    // Deletes every record and makes `imageCount` empty slots.
    void resetImageCache(int imageCount);
    // Makes sure the record of `index` exists: the result of its preparation
    // (from `fileName`) when this call made it; 1 when it existed (after
    // waiting for a preparation under way). `index` must be a slot.
    int cacheImage(int index, const char* fileName);
    // Deletes the oldest records beyond max(params "imagesInCache", 8)
    // (10 when the key is missing or no Int), first made first.
    void trimImageCache();

    // The prepared record of `index`, made and prepared when needed: a new
    // record is read once more when its first read fails, an unprepared one
    // once. Null when the picture cannot be read; a failure to read throws
    // nothing. `index` outside the names: null.
    const PreparedImage* preparedImage(int index);
    // The slot's record as it stands (null when empty or not a slot).
    const PreparedImage* slot(int index) const;
    // The indices whose pictures preparedImage found unreadable since the
    // last call, each index once for the store's life, in ascending order.
    std::vector<int> takeUnreadable();

    // Keys of the next preparations; set on the chain thread.
    void setPreparation(const ImagePreparation& how) { preparation = how; }
    const ImagePreparation& currentPreparation() const { return preparation; }
    // The slots' count and the load order (oldest first).
    int slotCount() const { return static_cast<int>(slots.size()); }
    std::vector<int> loadOrder() const;

    int width = 0;
    int height = 0;
    std::vector<std::string> names;

private:
    // Prepares a record this thread has claimed, then releases the claim.
    int prepareClaimed(PreparedImage& record, const std::string& fileName);
    // Reads an unprepared record once more unless another thread's
    // preparation, waited for, made it.
    int retryPreparation(PreparedImage& record);
    void waitWhilePreparing(std::unique_lock<std::mutex>& lock, const PreparedImage& record);
    void noteUnreadable(int index);
    void deleteRecords();

    std::vector<std::atomic<PreparedImage*>> slots;
    std::vector<int> imageLoadOrder;
    // Records being prepared (claims), guarded by cacheMutex.
    std::vector<const PreparedImage*> preparing;
    // Unreadable pictures: noted (for the store's life) and not yet taken,
    // guarded by cacheMutex.
    std::vector<bool> unreadableNoted;
    std::vector<int> unreadableNew;
    mutable std::mutex cacheMutex;
    std::condition_variable preparationEnded;
    ImagePreparation preparation;
};

// The run's image store: made by the step's flush, before the initial sweep
// or the meshing pass, for the file names of cloudResults; replaced by the
// next run's; released with the step.
extern imageStore* imageRef;
// Replaces imageRef by a new store of one slot per name (the old one is
// deleted) and returns it.
imageStore& makeImageStore(const std::vector<std::string>& names, int width, int height);
void releaseImageStore();

// Fetches: the prepared picture of `index` (preparedImage), then a sample at
// the image point `p` (image_samplers.h). 0 and the output untouched when the
// picture cannot be read or `index` is outside the store.
int fetchColor(imageStore& store, int index, Point2f p, double rgb[3]);
int fetchColorBilinear(imageStore& store, int index, Point2f p, double rgb[3]);
int fetchEdge(imageStore& store, int index, Point2f p);

// How the GPU passes load a picture in their parallel regions: fetchColor at
// `p`; when that fails, the line "getPixelError" and one fetch more. The
// prepared record, or null when the picture cannot be read.
const PreparedImage* loadPicture(imageStore& store, int index, Point2f p);
