/*
 * Reads a file of records into summaries, keeping a digest, a type and texts of each record
 * instead of the record itself. read_recording pulls records through a CountingBIO, whose byte
 * count tells when the file is used up, and sends each one through a DigestBIO to get its digest.
 * Along the way it remembers the frame shape last announced and measures the data records against
 * it, so the order of records in the file matters.
 */
#include "recording.h"

#include <filesystem>

#include "BIOfs.h"
#include "FrameShape.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "item_record.h"
#include "psv.h"

namespace chain_fuzz {

namespace {

// Gives 0 for a record that is no Struct or has no Int "eventType", so such records are kept and
// counted under type 0 rather than refused.
int event_type(const psv& record) {
    psv member;
    return record.type() == Struct && record.find("eventType", member) && member.type() == Int
               ? member.rInt()
               : 0;
}

// Counts the bytes read through it: a record's size in the file, which a
// dropped "handle" makes larger than the record read.
class CountingBIO : public BIO {
public:
    // Holds a reference, so inner has to outlive this object.
    explicit CountingBIO(BIO& inner) : inner(inner) {}
    void read(void* data, int count) override {
        inner.read(data, count);
        // Added after the inner read, so a read that throws is not counted.
        consumed += count;
    }
    int64_t consumed = 0;

private:
    BIO& inner;
};

// FNV-1a over the bytes written through it.
class DigestBIO : public BIO {
public:
    void write(const void* data, int count) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // The xor comes before the multiplication, which makes the result depend on the order of
        // the bytes; the unsigned product wraps modulo 2^64.
        for (int i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 1099511628211ull;
    }
    uint64_t digest = 1469598103934665603ull;
};

// Digests the record as written out again from memory, not the bytes of the file, so two records
// are equal here when they serialize alike.
uint64_t digest_of(const psv& record) {
    DigestBIO bytes;
    record.write(&bytes);
    return bytes.digest;
}

// A missing key gives "-" and a value that is neither Int nor String gives "?", so that both still
// show when two descriptions are compared as text.
std::string frame_description(const psv& header) {
    std::string text;
    for (const char* key : {"dataX", "dataY", "dataFormat", "VideoFormat"}) {
        psv member;
        text += std::string(text.empty() ? "" : " ") + key + "=";
        if (!header.find(key, member)) {
            text += "-";
        } else if (member.type() == Int) {
            text += std::to_string(member.rInt());
        } else if (member.type() == String) {
            text += member.rString();
        } else {
            text += "?";
        }
    }
    return text;
}

std::string member_names(const psv& record) {
    std::string text;
    for (const auto& [key, value] : record.rNs()) {
        text += (text.empty() ? "" : " ") + key.name;
        if (value.type() == Array) text += "(" + array_shape(value.rCa()) + ")";
    }
    return text;
}

}  // namespace

std::string listing(const Recording& recording) {
    std::string text;
    for (size_t i = 0; i < recording.records.size(); ++i) {
        const RecordSummary& record = recording.records[i];
        text +=
            std::to_string(i) + ": " + std::to_string(record.type) + " " + record.members + "\n";
    }
    if (!recording.whole) text += recording.problem + "\n";
    return text;
}

int Recording::count(int type) const {
    int found = 0;
    for (const RecordSummary& record : records) found += record.type == type ? 1 : 0;
    return found;
}

Recording read_recording(const std::string& path) {
    Recording recording;
    std::error_code missing;
    // The error_code overload reports a missing path as false instead of throwing; the recording
    // returned then has exists false but whole true.
    if (!std::filesystem::is_regular_file(path, missing)) return recording;
    recording.exists = true;
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path, missing));
    BIOfs file(path.c_str(), false);
    CountingBIO in(file);
    FrameShape shape;
    bool shapeKnown = false;
    while (in.consumed < size) {
        const int64_t start = in.consumed;
        psv record;
        try {
            // A failure thrown as text ends the reading, since without the record's end the start
            // of the next is unknown. The records before it stay in the summary.
            read_record(in, record);
        } catch (const char* text) {
            recording.whole = false;
            recording.problem = "record " + std::to_string(recording.records.size()) + " at byte " +
                                std::to_string(start) +
                                " cannot be read: " + (text != nullptr ? text : "");
            break;
        }
        RecordSummary summary;
        summary.type = event_type(record);
        summary.digest = digest_of(record);
        summary.members = member_names(record);
        if (summary.type == 1001 || summary.type == 1004) {
            summary.frame = frame_description(record);
            // A header without a usable CPU shape switches the check off for the frames behind it,
            // instead of leaving them to the shape of an earlier header.
            shapeKnown = FrameShape::announcedBy(record, shape) && shape.onCpu();
        } else if (summary.type != 1002 && summary.type != 1003 && record.isFound("dataX")) {
            // A header of another kind (one a damage made, replayed as it is by
            // readd) announces frames no reader takes: the shape is open.
            shapeKnown = false;
        } else if (summary.type == 1002 && shapeKnown && recording.misfit.empty()) {
            psv data;
            if (record.find("data", data) && data.type() == Array) {
                // The record is not pushed yet, so size() is its own index. The empty misfit
                // required above keeps the first mismatch from being overwritten.
                recording.misfit = shape.mismatch(
                    data.rCa(), "the frame of record " + std::to_string(recording.records.size()));
            }
        }
        recording.records.push_back(summary);
    }
    // The loop ends once consumed reaches size, so a difference here means that the last record
    // claimed more bytes than the file has.
    if (recording.whole && in.consumed != size) {
        recording.whole = false;
        recording.problem = "the last record ends at byte " + std::to_string(in.consumed) + " of " +
                            std::to_string(size);
    }
    return recording;
}

}  // namespace chain_fuzz
