// reconData::addFrame: one registration record ("nsdata") into the tracks.
#include <cstdint>
#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "pointCloudResult.h"
#include "psv.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "trace_line.h"

namespace {

// Hashes serve as subscripts of hashListedIn and hashToTrack, so each must stay below this bound.
constexpr uint32_t kHashLimit = 100000;
// Observations a new track has room for before its list grows.
constexpr size_t kFirstCapacity = 16;

// The members of a record that addFrame reads, checked.
struct RecordArrays {
    // Points in the record: btouch and hash hold at least this many values, coord at least twice
    // as many.
    int count = 0;
    // This pointer and those below borrow the record's own storage, so they must not be used after
    // the record is gone.
    const int32_t* btouch = nullptr;
    const int32_t* hash = nullptr;
    // Point i has its column at 2 * i and its row at 2 * i + 1.
    const float* coord = nullptr;
    const std::string* fileName = nullptr;
};

// Callers rely on this not returning: the code after a refusal uses the value that was just
// checked.
[[noreturn]] void refuse(const std::string& text) {
    trace_text("error add");
    err("%s", ("nsdata: " + text).c_str());
}

// Widened before multiplying, because dimensions such as 50000 x 50000 give 2500000000, beyond a
// 32-bit int.
int64_t elementCount(const cArray& a) { return static_cast<int64_t>(a.dx) * a.dy * a.dz; }

// The array member `key` of element type `type` holding at least `needed`
// elements.
const cArray& checkedArray(const psv& record, const char* key, eType type, const char* kind,
                           int64_t needed, const char* neededText) {
    if (!record.isFound(key)) refuse(std::string("[") + key + "] not found");
    const psv& value = record[key];
    // The type test comes first so that rCa() is asked only of a value that is an array.
    if (value.type() != Array || value.rCa().type != type)
        refuse(std::string("[") + key + "] must be " + kind);
    const cArray& a = value.rCa();
    if (elementCount(a) < needed)
        refuse(std::string("[") + key + "] holds " + std::to_string(elementCount(a)) + " values, " +
               neededText + " needed");
    return a;
}

const std::string& fileNameOf(const psv& record) {
    // "filename4" wins when both are present; with neither, key falls back to "filename3", which
    // the error then names.
    const char* key = record.isFound("filename4") ? "filename4" : "filename3";
    if (!record.isFound(key)) refuse("[filename3] not found");
    const psv& value = record[key];
    if (value.type() != String) refuse(std::string("[") + key + "] must be a String");
    return value.rString();
}

// Only reads the record, so a refusal here leaves the reconstruction state as it was.
RecordArrays checkedRecord(const psv& record) {
    if (record.type() != Struct) refuse("the record is not a struct");
    RecordArrays r;
    if (!record.isFound("btouch")) refuse("[btouch] not found");
    const psv& btouch = record["btouch"];
    if (btouch.type() != Array || btouch.rCa().type != Int) refuse("[btouch] must be an Int array");
    // The count is dx alone, which is why btouch itself also goes through checkedArray: a dx of 5
    // with a dy of 0 holds no values and is refused.
    r.count = btouch.rCa().dx;
    const std::string n = std::to_string(r.count);
    checkedArray(record, "btouch", Int, "an Int array", r.count, n.c_str());
    r.btouch = reinterpret_cast<const int32_t*>(btouch.rCa().data);
    r.hash = reinterpret_cast<const int32_t*>(
        checkedArray(record, "hash", Int, "an Int array", r.count, n.c_str()).data);
    r.coord = reinterpret_cast<const float*>(checkedArray(record, "coord", Float, "a Float array",
                                                          2 * static_cast<int64_t>(r.count),
                                                          ("2 x " + n).c_str())
                                                 .data);
    r.fileName = &fileNameOf(record);
    return r;
}

}  // namespace

// Runs over the points twice: the first loop checks every hash, the second extends the tracks. A
// refused hash therefore leaves the tracks, the file names and countCameras unchanged.
void reconData::addFrame(const psv& record) {
    const RecordArrays r = checkedRecord(record);
    // The new number is this record's mark in hashListedIn, so the table needs no clearing between
    // records. Marks left by a refused record do no harm, as the next record uses another number.
    ++recordsChecked;
    for (int i = 0; i < r.count; ++i) {
        // The cast turns a negative hash into a large one (-1 becomes 4294967295), so a single
        // comparison covers both ends of the range.
        const uint32_t h = static_cast<uint32_t>(r.hash[i]);
        if (h >= kHashLimit) {
            if (getDebugMode())
                trace_text("blabla!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
            err("%s", ("nsdata: [hash] " + std::to_string(r.hash[i]) + " of point " +
                       std::to_string(i) + " outside 0 to 99999")
                          .c_str());
        }
        // A repeated hash could put two observations of one image into a track and break the link
        // between position and image.
        if (hashListedIn[h] == recordsChecked)
            refuse("[hash] " + std::to_string(h) + " given twice");
        hashListedIn[h] = recordsChecked;
    }

    cloudResults->filenames.push_back(*r.fileName);
    const float top = static_cast<float>(H - 1);
    int markedGaps = 0;
    for (int i = 0; i < r.count; ++i) {
        const int h = r.hash[i];
        const float x = r.coord[2 * i];
        // With H = 1080, a record row of 0 becomes 1079 and a row of 1079 becomes 0.
        const float y = top - r.coord[2 * i + 1];
        int t = hashToTrack[h];
        if (t != -1) {
            // Images the record before left out get the not-seen marker, so
            // that observation k stays in image firstImage + k.
            std::vector<trackPoint>& list = vtable[t];
            // A track begun in image 3 with 2 observations covers images 3 and 4. When image 6 is
            // added, expected is 3, so one marker fills image 5 before the new observation.
            const size_t expected = static_cast<size_t>(countCameras - firstImage[t]);
            while (list.size() < expected) {
                list.push_back(
                    trackPoint{kNotSeenMarker, kNotSeenMarker, kNotSeenMarker, kNotSeenMarker, t});
                ++markedGaps;
            }
            list.push_back(trackPoint{x, y, x, y, t});
        } else {
            // vtable, firstImage and trackId each gain one entry here, so that one track index
            // serves all three.
            t = trackCount;
            vtable.emplace_back();
            vtable.back().reserve(kFirstCapacity);
            firstImage.push_back(countCameras);
            trackId.push_back(trackCount);
            hashToTrack[h] = trackCount;
            vtable.back().push_back(trackPoint{x, y, x, y, t});
            ++trackCount;
        }
        // A btouch of 1 ends the track after this observation; the next record with the same hash
        // starts a new track.
        if (r.btouch[i] == 1) hashToTrack[h] = -1;
    }
    if (markedGaps > 0) traceValue(markedGaps, " missing observations marked");
    // Raised last, because the loop above uses countCameras as the index of the image being added.
    ++countCameras;
}
